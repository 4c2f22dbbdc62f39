// A full collection into the main window's real list view, offscreen: every category box ticked,
// ten pages of forty items each from the simulator. Prints the run's figures: rows per second of
// the program's own time, the simulator's share, where the time of a row goes, and peak memory;
// then the collection as the button runs it, on its worker thread, with the history off and on.

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/CategoryTable.h"
#include "collect/Collect.h"
#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "collect/TickRules.h"
#include "collect/Toolkit.h"
#include "history/HistoryStore.h"
#include "session/Config.h"
#include "session/WebRequest.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"
#include "text/DecodeCharRefs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItemsPerPage = 40;
constexpr int kPages = 10;
constexpr int kExpectedRows = collect::kCategoryCount * kPages * kItemsPerPage;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// kB figure of a /proc/self/status line such as "VmHWM:".
long StatusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

void PrintMemory(const char* when) {
    std::printf("  memory %-28s VmHWM %7.1f MB   VmRSS %7.1f MB\n", when, StatusKb("VmHWM:") / 1024.0,
                StatusKb("VmRSS:") / 1024.0);
}

// Wall time, GUI-thread CPU and the CPU of every other thread (the simulator's server) of a span.
struct Span {
    Clock::time_point wall0 = Clock::now();
    double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall = 0, gui = 0, others = 0;

    void Stop() {
        wall = Seconds(Clock::now() - wall0);
        gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
        others = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - gui;
    }
};

// Forwards every operation to the real toolkit and adds up the time spent inside each kind of
// list operation, and the gaps between operations. A gap during which the simulator saw a listing
// request holds that request's round trip (plus the page's region cut); the other gaps are the
// cutting of a row's fields.
class TimingToolkit final : public collect::Toolkit {
public:
    TimingToolkit(collect::Toolkit& inner, const std::atomic<long>& requests) : inner_(inner), requests_(requests) {}

    struct Totals {
        Clock::duration append{}, rowCount{}, cells{}, events{}, other{}, fetchGaps{}, fieldGaps{};
        long cellWrites = 0, eventTurns = 0;
    } totals;

private:
    template <class F> auto Timed(Clock::duration& into, F&& fn) {
        const Clock::time_point start = Clock::now();
        const long seen = requests_.load();
        if (started_) {
            (seen != lastRequests_ ? totals.fetchGaps : totals.fieldGaps) += start - lastEnd_;
        }
        started_ = true;
        lastRequests_ = seen;
        struct Mark {
            Clock::duration& into;
            Clock::time_point start;
            Clock::time_point& end;
            ~Mark() {
                end = Clock::now();
                into += end - start;
            }
        } mark{into, start, lastEnd_};
        return fn();
    }

public:
    bool IsTicked(const std::string& box) override {
        return Timed(totals.other, [&] { return inner_.IsTicked(box); });
    }
    void SetTicked(const std::string& box, bool ticked) override {
        Timed(totals.other, [&] { inner_.SetTicked(box, ticked); });
    }
    bool IsEnabled(const std::string& control) override {
        return Timed(totals.other, [&] { return inner_.IsEnabled(control); });
    }
    void SetEnabled(const std::string& control, bool enabled) override {
        Timed(totals.other, [&] { inner_.SetEnabled(control, enabled); });
    }
    std::string Text(const std::string& control) override {
        return Timed(totals.other, [&] { return inner_.Text(control); });
    }
    void SetText(const std::string& control, const std::string& text) override {
        Timed(totals.other, [&] { inner_.SetText(control, text); });
    }
    void SetPicture(const std::string& pictureBox, const std::string& bytes) override {
        Timed(totals.other, [&] { inner_.SetPicture(pictureBox, bytes); });
    }
    void SetHtml(const std::string& label, const std::string& html) override {
        Timed(totals.other, [&] { inner_.SetHtml(label, html); });
    }
    int RowCount(const std::string& list) override {
        return Timed(totals.rowCount, [&] { return inner_.RowCount(list); });
    }
    int AppendRow(const std::string& list) override {
        return Timed(totals.append, [&] { return inner_.AppendRow(list); });
    }
    std::string CellText(const std::string& list, int row, int column) override {
        return Timed(totals.other, [&] { return inner_.CellText(list, row, column); });
    }
    void SetCellText(const std::string& list, int row, int column, const std::string& text) override {
        ++totals.cellWrites;
        Timed(totals.cells, [&] { inner_.SetCellText(list, row, column, text); });
    }
    int Tick(const std::string& list, int row) override {
        return Timed(totals.other, [&] { return inner_.Tick(list, row); });
    }
    void SetTick(const std::string& list, int row, bool ticked) override {
        Timed(totals.other, [&] { inner_.SetTick(list, row, ticked); });
    }
    void DeleteAllRows(const std::string& list) override {
        Timed(totals.other, [&] { inner_.DeleteAllRows(list); });
    }
    int ColumnWidth(const std::string& list, int column) override {
        return Timed(totals.other, [&] { return inner_.ColumnWidth(list, column); });
    }
    void SetColumnWidth(const std::string& list, int column, int width) override {
        Timed(totals.other, [&] { inner_.SetColumnWidth(list, column, width); });
    }
    int SelectedRow(const std::string& list) override {
        return Timed(totals.other, [&] { return inner_.SelectedRow(list); });
    }
    void ProcessEvents() override {
        ++totals.eventTurns;
        Timed(totals.events, [&] { inner_.ProcessEvents(); });
    }
    void MessageBox(const std::string& text, const std::string& title) override {
        Timed(totals.other, [&] { inner_.MessageBox(text, title); });
    }
    void CloseMessageBoxes() override {
        Timed(totals.other, [&] { inner_.CloseMessageBoxes(); });
    }
    void OpenAddress(const std::string& address) override {
        Timed(totals.other, [&] { inner_.OpenAddress(address); });
    }
    void SetProgress(collect::Activity activity, const std::string& text, bool ended) override {
        Timed(totals.other, [&] { inner_.SetProgress(activity, text, ended); });
    }
    void Invoke(const std::function<void()>& fn) override {
        Timed(totals.other, [&] { inner_.Invoke(fn); });
    }

private:
    collect::Toolkit& inner_;
    const std::atomic<long>& requests_;
    bool started_ = false;
    long lastRequests_ = 0;
    Clock::time_point lastEnd_{};
};

// Takes the rows and forgets them: what is left of a collection is the cutting of the answers.
class NullToolkit final : public collect::Toolkit {
public:
    bool IsTicked(const std::string&) override { return false; }
    void SetTicked(const std::string&, bool) override {}
    bool IsEnabled(const std::string&) override { return true; }
    void SetEnabled(const std::string&, bool) override {}
    std::string Text(const std::string&) override { return {}; }
    void SetText(const std::string&, const std::string&) override {}
    void SetPicture(const std::string&, const std::string&) override {}
    void SetHtml(const std::string&, const std::string&) override {}
    int RowCount(const std::string&) override { return rows; }
    int AppendRow(const std::string&) override { return rows++; }
    std::string CellText(const std::string&, int, int) override { return {}; }
    void SetCellText(const std::string&, int, int, const std::string& text) override { bytes += text.size(); }
    int Tick(const std::string&, int) override { return 0; }
    void SetTick(const std::string&, int, bool) override {}
    void DeleteAllRows(const std::string&) override { rows = 0; }
    int ColumnWidth(const std::string&, int) override { return 0; }
    void SetColumnWidth(const std::string&, int, int) override {}
    int SelectedRow(const std::string&) override { return -1; }
    void ProcessEvents() override {}
    void MessageBox(const std::string&, const std::string&) override {}
    void CloseMessageBoxes() override {}
    void OpenAddress(const std::string&) override {}
    void SetProgress(collect::Activity, const std::string&, bool) override {}
    void Invoke(const std::function<void()>& fn) override { fn(); }

    int rows = 0;
    std::size_t bytes = 0;
};

std::string ListingUrl(int categoryId, int page) {
    return "http://" + session::TrialHost() + "/json/ajax_get_item_list.htm?o_cat_id=" + std::to_string(categoryId) +
           "&page=" + std::to_string(page) + "&tab=0";
}

// Checks what a run left in the list; prints and returns false on any difference.
bool CheckList(app::MainWindow& window, collect::Toolkit& toolkit, testing_support::Simulator& sim) {
    const std::string list = collect::kItemList;
    bool ok = true;
    const int rows = toolkit.RowCount(list);
    window.List()->Model().Flush();
    QCoreApplication::processEvents();
    const int shown = window.List()->model()->rowCount();
    std::printf("  rows in the list: %d (announced to the view: %d), expected %d\n", rows, shown, kExpectedRows);
    ok = ok && rows == kExpectedRows && shown == kExpectedRows;
    // The last row: the last category of the table, page 10, item 40.
    const collect::CategoryEntry& last = collect::CategoryTable().back();
    const testing_support::ListedItem item = sim.CategoryItem(last.categoryId, kPages, kItemsPerPage - 1);
    const int row = rows - 1;
    ok = ok && toolkit.CellText(list, row, collect::kColNumber) == std::to_string(kExpectedRows) &&
         toolkit.CellText(list, row, collect::kColTitle) == item.decodedTitle &&
         toolkit.CellText(list, row, collect::kColId) == std::to_string(item.id) &&
         toolkit.CellText(list, row, collect::kColUrl) == "http:" + item.detailUrl &&
         toolkit.CellText(list, row, collect::kColPrice) == item.currentPrice;
    ok = ok && window.List()->header()->sectionSize(collect::kColResult) == 81;
    if (!ok) {
        std::printf("  CHECK FAILED: the list does not hold what the simulator sent\n");
    }
    return ok;
}

// The collection as the button runs it: on the collector's thread, the GUI thread answering its
// calls. The list is emptied first.
Span CollectWithButton(app::MainWindow& window, app::QtToolkit& toolkit) {
    toolkit.DeleteAllRows(collect::kItemList);
    QCoreApplication::processEvents();
    Span span;
    window.Collector().OnCollectClicked();
    // Sleeps between the worker's calls as the program's event loop does, instead of spinning a
    // core that the worker and the history's thread would otherwise have.
    while (toolkit.Text("按钮_采集") != "1.采集") {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    span.Stop();
    return span;
}

void PrintRun(const char* name, const Span& span, int rows) {
    std::printf("%s\n", name);
    std::printf("  wall %.3f s   GUI-thread CPU %.3f s   other threads' CPU (simulator) %.3f s\n", span.wall, span.gui,
                span.others);
    std::printf("  rows/s of wall %.0f   rows/s of GUI-thread CPU %.0f\n", rows / span.wall, rows / span.gui);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The history file goes to a temporary folder, never into the real home.
    testing_support::TempFolder data;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    testing_support::Simulator sim;
    sim.SetItemsPerPage(kItemsPerPage);
    sim.SetPages(kPages);
    sim.SetRecording(false);
    sim.ExportEnvironment();
    std::atomic<long> listings{0};
    sim.SetObserver([&listings](const testing_support::RecordedRequest& request) {
        if (request.target.rfind("/json/ajax_get_item_list.htm", 0) == 0) {
            ++listings;
        }
    });

    std::printf("collection of %d categories x %d pages x %d items = %d rows into the real list view (offscreen)\n",
                collect::kCategoryCount, kPages, kItemsPerPage, kExpectedRows);
    PrintMemory("at start");

    app::MainWindow window;
    window.Open();
    QCoreApplication::processEvents();
    app::QtToolkit& toolkit = window.Toolkit();

    // Every box of the table, "选择全部" ones included, without their click handlers.
    int ticked = 0;
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        toolkit.SetTicked(entry.box, true);
        ticked += toolkit.IsTicked(entry.box) ? 1 : 0;
    }
    toolkit.SetText("编辑框_页数", "10");
    std::printf("  boxes ticked: %d of %d, page count \"%s\"\n", ticked, collect::kCategoryCount,
                toolkit.Text("编辑框_页数").c_str());
    if (ticked != collect::kCategoryCount || toolkit.Text("编辑框_页数") != "10") {
        std::printf("setup failed\n");
        return 1;
    }
    PrintMemory("window open, list empty");

    bool ok = true;

    // Run 1: the collection as the button runs it, through the plain toolkit.
    listings = 0;
    Span plain;
    collect::CollectItems(toolkit);
    plain.Stop();
    std::printf("\n");
    PrintRun("run 1: CollectItems through the Qt toolkit", plain, kExpectedRows);
    std::printf("  listing requests answered: %ld\n", listings.load());
    ok = CheckList(window, toolkit, sim) && ok;
    PrintMemory("after run 1 (44,400 rows)");
    const long peakKb = StatusKb("VmHWM:");

    // The same 1,110 requests alone: the round trips without any list work.
    Span bare;
    std::size_t bytes = 0;
    std::vector<std::string> answers;
    answers.reserve(collect::kCategoryCount * kPages);
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        for (int page = 1; page <= kPages; ++page) {
            answers.push_back(session::WebRequest(ListingUrl(entry.categoryId, page)));
            bytes += answers.back().size();
        }
    }
    bare.Stop();
    const int requests = collect::kCategoryCount * kPages;
    std::printf("\nthe same %d listing requests alone (%.1f MB of answers)\n", requests, bytes / 1048576.0);
    std::printf("  wall %.3f s (%.3f ms each)   GUI-thread CPU (HTTP client) %.3f s   simulator CPU %.3f s\n",
                bare.wall, bare.wall * 1000 / requests, bare.gui, bare.others);

    // The same answers cut into rows that go nowhere, and the titles' reference decoding alone.
    NullToolkit null;
    Span cutting;
    for (const std::string& answer : answers) {
        collect::AppendListingItems(null, answer);
    }
    cutting.Stop();
    std::vector<std::string> titles;
    titles.reserve(kExpectedRows);
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        for (int page = 1; page <= kPages; ++page) {
            for (int index = 0; index < kItemsPerPage; ++index) {
                titles.push_back(sim.CategoryItem(entry.categoryId, page, index).title);
            }
        }
    }
    Span decoding;
    std::size_t decoded = 0;
    for (std::string& title : titles) {
        decoded += text::DecodeCharRefs(title).size();
    }
    decoding.Stop();
    answers.clear();
    answers.shrink_to_fit();
    std::printf("AppendListingItems into a toolkit that drops the rows: %d rows, %.3f s (%.2f us per row)\n", null.rows,
                cutting.wall, cutting.wall * 1e6 / null.rows);
    std::printf("  of which DecodeCharRefs of the titles, timed alone: %.3f s (%.2f us per title, %zu bytes)\n",
                decoding.wall, decoding.wall * 1e6 / kExpectedRows, decoded);

    // Run 2: the list cleared, the same collection with every list operation timed.
    toolkit.DeleteAllRows(collect::kItemList);
    QCoreApplication::processEvents();
    TimingToolkit timing(toolkit, listings);
    listings = 0;
    Span timed;
    collect::CollectItems(timing);
    timed.Stop();
    std::printf("\n");
    PrintRun("run 2: the same, every list operation timed", timed, kExpectedRows);
    ok = CheckList(window, toolkit, sim) && ok;
    const auto& t = timing.totals;
    const double perRow = 1e6 / kExpectedRows;
    const double inList = Seconds(t.append + t.rowCount + t.cells + t.events + t.other + t.fieldGaps);
    std::printf("  split, total s and us per row:\n");
    std::printf("    WebRequest round trips (gaps with a request)  %7.3f s  %7.2f us\n", Seconds(t.fetchGaps),
                Seconds(t.fetchGaps) * perRow);
    std::printf("    cutting fields (gaps between list calls)      %7.3f s  %7.2f us\n", Seconds(t.fieldGaps),
                Seconds(t.fieldGaps) * perRow);
    std::printf("    AppendRow                                     %7.3f s  %7.2f us\n", Seconds(t.append),
                Seconds(t.append) * perRow);
    std::printf("    RowCount                                      %7.3f s  %7.2f us\n", Seconds(t.rowCount),
                Seconds(t.rowCount) * perRow);
    std::printf("    SetCellText (%ld writes)                   %7.3f s  %7.2f us\n", t.cellWrites, Seconds(t.cells),
                Seconds(t.cells) * perRow);
    std::printf("    ProcessEvents (%ld turns)                   %7.3f s  %7.2f us\n", t.eventTurns,
                Seconds(t.events) * 1.0, Seconds(t.events) * perRow);
    std::printf("    other toolkit calls (ticks, page count)       %7.3f s  %7.2f us\n", Seconds(t.other),
                Seconds(t.other) * perRow);
    std::printf("  inside AppendListingItems and the toolkit: %.3f s = %.0f rows/s\n", inList, kExpectedRows / inList);
    PrintMemory("after run 2");

    // Ticking by rules over the whole list, on the GUI thread as "按条件勾选…" does it.
    collect::TickRules rules;
    rules.priceFrom = 50.0;
    rules.priceTo = 300.0;
    rules.unitsPerApplicantAtLeast = 0.001;
    rules.titleNoneOf = {"\xB0\x41", "zz"};
    rules.firstRowPerItem = true;
    Span ticking;
    const collect::TickOutcome outcome = collect::TickByRules(toolkit, rules);
    ticking.Stop();
    std::printf("\nticking by rules (price, ratio, words, first row per item) over %d rows: %d ticked, %.3f s "
                "(%.2f us per row)\n",
                outcome.rows, outcome.ticked, ticking.wall, ticking.wall * 1e6 / outcome.rows);

    // Runs 3 on: through the button, the history off and on in turn. One item in ten was applied
    // for before, so the "on" runs also note those titles; the first "on" run adds every item to the
    // file, the later ones refresh them.
    while (!window.HistoryReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    history::HistoryStore& store = window.History();
    if (!store.Enabled()) {
        std::printf("history file could not be opened\n");
        return 1;
    }
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        for (int page = 1; page <= kPages; ++page) {
            for (int index = 0; index < kItemsPerPage; index += 10) {
                const auto item = sim.CategoryItem(entry.categoryId, page, index);
                store.RecordApplication(
                    0, {std::to_string(item.id), item.decodedTitle, history::ApplyPath::kShort, "申请成功", ""});
            }
        }
    }
    constexpr int kRounds = 2;
    std::vector<double> ownOff, ownOn;
    std::printf("\nthe collection through the button (worker thread), history off and on in turn\n");
    for (int round = 0; round < kRounds; ++round) {
        for (const bool on : {false, true}) {
            window.Collector().SetHistory(on ? &store : nullptr);
            const Span span = CollectWithButton(window, toolkit);
            window.List()->Model().Flush();
            int noted = 0;
            for (int row = 0; row < toolkit.RowCount(collect::kItemList); ++row) {
                noted += window.List()->Model().Note(row, collect::kColTitle).empty() ? 0 : 1;
            }
            const double own = span.wall - bare.wall;
            (on ? ownOn : ownOff).push_back(own);
            std::printf("  history %-3s wall %.3f s  own (wall - bare round trips) %.3f s -> %.0f rows/s  GUI-thread "
                        "CPU %.3f s  titles noted %d\n",
                        on ? "on" : "off", span.wall, own, kExpectedRows / own, span.gui, noted);
            ok = CheckList(window, toolkit, sim) && ok;
            ok = ok && noted == (on ? kExpectedRows / 10 : 0);
        }
    }
    std::sort(ownOff.begin(), ownOff.end());
    std::sort(ownOn.begin(), ownOn.end());
    const double offBest = ownOff.front(), onBest = ownOn.front();
    std::printf("  history on vs off, best of %d each: own time %.3f vs %.3f s, %+.1f %% (goal <= +20 %%)\n", kRounds,
                onBest, offBest, (onBest / offBest - 1) * 100);

    // The program's own time: the run's wall time less the answers' round trips measured alone,
    // and the GUI thread's CPU (which also holds the HTTP client's work).
    const double own = plain.wall - bare.wall;
    std::printf("\nsummary (run 1)\n");
    std::printf("  program's own time: wall - bare round trips = %.3f s -> %.0f rows/s (goal >= 5000)\n", own,
                kExpectedRows / own);
    std::printf("  GUI-thread CPU %.3f s -> %.0f rows/s; simulator answering: %.3f s wall alone, %.3f s CPU\n",
                plain.gui, kExpectedRows / plain.gui, bare.wall, plain.others);
    std::printf("  peak memory (VmHWM) with %d rows: %.1f MB (goal < 300)\n", kExpectedRows, peakKb / 1024.0);
    std::printf("  list content check: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
