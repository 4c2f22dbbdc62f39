// A run over 1,000 ticked rows against the simulator (half short path, half question path, all
// answering success), with the history off and on (a file in a temporary folder, each outcome
// committed before the next row), and the stop latency while a request hangs and during a pause
// between two rows. Prints its figures.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apply/ApplyController.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void FillRows(Simulator& sim, MemoryToolkit& toolkit, int count) {
    for (int i = 0; i < count; ++i) {
        // Ten pages of 100: ids alternate odd (short path) and even (question path).
        const auto item = sim.CategoryItem(6, 1 + i / 100, i % 100);
        MemoryToolkit::Row row;
        row.ticked = true;
        row.cells[collect::kColUrl] = "http:" + item.detailUrl;
        row.cells[collect::kColId] = std::to_string(item.id);
        toolkit.AddRow(collect::kItemList, row);
    }
}

bool WaitIdle(MemoryToolkit& toolkit, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (toolkit.Text("按钮_申请") == "开始申请") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The worker's own CPU time per row, in milliseconds.
double RunThroughput(bool history) {
    constexpr int kRows = 1000;
    Simulator sim;
    sim.ExportEnvironment();
    sim.SetRecording(false);
    sim.SetItemsPerPage(100);
    session::SessionCookies.Set("sess=1; t=abc");
    session::RequestToken.Set("tok");
    MemoryToolkit toolkit;
    FillRows(sim, toolkit, kRows);

    // The worker's own CPU time, read on the worker thread after each row.
    double workerCpu = 0;
    toolkit.SetProcessEventsHook([&] { workerCpu = ThreadCpuSeconds(); });
    toolkit.SetMessageBoxHook([](const std::string&, const std::string&) {});

    testing_support::TempFolder folder;
    history::HistoryStore store;
    apply::ApplyController controller(toolkit);
    if (history) {
        if (store.Open(folder.Path()).status != history::OpenStatus::kOpen) {
            std::printf("history file could not be opened\n");
        }
        controller.SetHistory(&store);
        // The rows came from a collection, which recorded their items.
        std::vector<history::ItemRecord> items;
        for (int r = 0; r < kRows; ++r) {
            history::ItemRecord item;
            item.id = toolkit.CellText(collect::kItemList, r, collect::kColId);
            items.push_back(item);
        }
        store.RecordItems(items, {"6", ""});
    }
    const double cpuBefore = ProcessCpuSeconds();
    const double mainBefore = ThreadCpuSeconds();
    const auto start = Clock::now();
    controller.OnApplyClicked();
    if (!WaitIdle(toolkit, 600000)) {
        std::printf("run did not end\n");
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double mainCpu = ThreadCpuSeconds() - mainBefore;
    const double processCpu = ProcessCpuSeconds() - cpuBefore;
    controller.Shutdown(nullptr);

    int success = 0;
    for (int r = 0; r < kRows; ++r) {
        success += toolkit.CellText(collect::kItemList, r, collect::kColResult) == "申请成功";
    }
    // The worker thread starts near zero CPU; its clock at the last row is its own time.
    const double serverCpu = processCpu - workerCpu - mainCpu;
    std::printf("apply run, history %s: %d rows (%d marked success), %.3f s wall, %.3f ms wall per row\n",
                history ? "on" : "off", kRows, success, wall, wall * 1000 / kRows);
    std::printf("  program's own time (worker thread CPU): %.3f ms per row\n", workerCpu * 1000 / kRows);
    std::printf("  simulator answering (its threads' CPU): %.3f ms per row\n", serverCpu * 1000 / kRows);
    if (history) {
        std::printf("  applications recorded: %d\n", store.CountApplications({}));
    }
    return workerCpu * 1000 / kRows;
}

// Off and on in turn, so that the machine's load drifts over both alike.
void CompareHistory() {
    constexpr int kRounds = 3;
    std::vector<double> off, on;
    for (int round = 0; round < kRounds; ++round) {
        off.push_back(RunThroughput(false));
        on.push_back(RunThroughput(true));
    }
    std::sort(off.begin(), off.end());
    std::sort(on.begin(), on.end());
    const double offMedian = off[kRounds / 2], onMedian = on[kRounds / 2];
    std::printf("requests per row: 3 (short path) or 5 (question path)\n");
    std::printf("history on vs off, median of %d runs each: program's own time %.3f vs %.3f ms per row, %+.1f %% "
                "(goal <= +10 %%)\n",
                kRounds, onMedian, offMedian, (onMedian / offMedian - 1) * 100);
}

void RunStopLatency() {
    constexpr int kTries = 20;
    Simulator sim;
    sim.ExportEnvironment();
    sim.HoldPath("/json/ajaxGetUserAddress.htm");
    MemoryToolkit toolkit;
    FillRows(sim, toolkit, 2);
    apply::ApplyController controller(toolkit);

    double worstClick = 0, worstGone = 0, sumClick = 0, sumGone = 0;
    for (int i = 0; i < kTries; ++i) {
        sim.ClearRequests();
        controller.OnApplyClicked();
        sim.WaitForRequests(2, 10000);
        const auto click = Clock::now();
        controller.OnApplyClicked(); // from here no request of the run can go out
        const double clickMs = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        controller.Shutdown(nullptr); // the worker thread has ended
        const double goneMs = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        worstClick = std::max(worstClick, clickMs);
        worstGone = std::max(worstGone, goneMs);
        sumClick += clickMs;
        sumGone += goneMs;
        sim.Release();
    }
    std::printf("stop while a request hangs (%d tries):\n", kTries);
    std::printf("  click handled, no further request possible: mean %.3f ms, worst %.3f ms\n", sumClick / kTries,
                worstClick);
    std::printf("  worker thread ended: mean %.3f ms, worst %.3f ms\n", sumGone / kTries, worstGone);
}

void RunStopDuringPauseLatency() {
    constexpr int kTries = 20;
    Simulator sim;
    sim.ExportEnvironment();
    MemoryToolkit toolkit;
    FillRows(sim, toolkit, 2);
    apply::ApplyController controller(toolkit);
    collect::RunSettings settings;
    settings.pacing.rowPauseMinMs = settings.pacing.rowPauseMaxMs = 600000;
    controller.SetSettingsSource([settings] { return settings; });

    double worst = 0, sum = 0;
    for (int i = 0; i < kTries; ++i) {
        toolkit.SetCellText(collect::kItemList, 0, collect::kColResult, "");
        controller.OnApplyClicked();
        while (toolkit.CellText(collect::kItemList, 0, collect::kColResult).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // well inside the ten-minute pause
        const auto click = Clock::now();
        controller.OnApplyClicked();
        controller.Shutdown(nullptr);
        const double goneMs = std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        worst = std::max(worst, goneMs);
        sum += goneMs;
    }
    std::printf("stop during a 600 s pause between two rows (%d tries):\n", kTries);
    std::printf("  worker thread ended: mean %.3f ms, worst %.3f ms (goal: under 50 ms)\n", sum / kTries, worst);
}

} // namespace

int main() {
    CompareHistory();
    RunStopLatency();
    RunStopDuringPauseLatency();
    return 0;
}
