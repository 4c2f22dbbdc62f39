// How the main window answers while it collects: a 20-page collection from the simulator with
// every listing answer 200 ms late, a 10 ms heartbeat timer on the GUI thread, and the longest gap
// between two heartbeats. Then the stop: the time from the click on "停止采集" while a listing
// request hangs until the caption is back and the thread has ended. Offscreen.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

constexpr int kPages = 10;
constexpr int kDelayMs = 200;
constexpr int kItemsPerPage = 40;

void Pump(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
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
    sim.SetDelay(kDelayMs);
    sim.ExportEnvironment();

    app::MainWindow window;
    window.Open();
    app::QtToolkit& toolkit = window.Toolkit();
    auto* collect = qobject_cast<QPushButton*>(toolkit.Find("按钮_采集"));

    // Two categories of ten pages: twenty listing requests.
    toolkit.SetTicked("选择框_美容_面膜", true);
    toolkit.SetTicked("选择框_美容_洁面", true);
    toolkit.SetText("编辑框_页数", std::to_string(kPages));

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    long beats = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
        ++beats;
    });

    std::printf("collection of 2 categories x %d pages x %d items, every answer %d ms late, 10 ms heartbeat\n", kPages,
                kItemsPerPage, kDelayMs);
    heartbeat.start(10);
    const qint64 start = clock.nsecsElapsed();
    collect->click();
    Pump([&] { return collect->text() == QStringLiteral("1.采集"); });
    const double wall = (clock.nsecsElapsed() - start) / 1e9;
    heartbeat.stop();
    const int rows = toolkit.RowCount(collect::kItemList);
    std::printf("  rows %d (expected %d) in %.2f s wall (the answers' delay alone is %.2f s)\n", rows,
                2 * kPages * kItemsPerPage, wall, 2 * kPages * kDelayMs / 1000.0);
    std::printf("  heartbeats %ld, longest gap between two: %.1f ms (goal at most 50 ms)\n", beats, longest / 1e6);

    // The stop while a listing request hangs, a number of times.
    sim.SetDelay(0);
    sim.HoldPath("/json/ajax_get_item_list.htm");
    std::vector<double> captionMs;
    std::vector<double> endedMs;
    for (int i = 0; i < 20; ++i) {
        sim.ClearRequests();
        sim.SetRecording(true);
        collect->click();
        while (!sim.WaitForRequests(1, 10)) {
            QCoreApplication::processEvents();
        }
        QElapsedTimer stop;
        stop.start();
        collect->click();
        captionMs.push_back(stop.nsecsElapsed() / 1e6);
        window.Collector().Shutdown([] { QCoreApplication::processEvents(); });
        endedMs.push_back(stop.nsecsElapsed() / 1e6);
        sim.Release();
    }
    std::sort(captionMs.begin(), captionMs.end());
    std::sort(endedMs.begin(), endedMs.end());
    std::printf("stop while a listing request hangs (20 times)\n");
    std::printf("  click to caption back and nothing more appended: median %.3f ms, worst %.3f ms\n",
                captionMs[captionMs.size() / 2], captionMs.back());
    std::printf("  click to the collecting thread ended: median %.3f ms, worst %.3f ms (goal under 50 ms)\n",
                endedMs[endedMs.size() / 2], endedMs.back());
    sim.ClearHolds();
    sim.Release();

    const bool ok = rows == 2 * kPages * kItemsPerPage && longest / 1e6 <= 50.0 && endedMs.back() < 50.0;
    std::printf("%s\n", ok ? "figures met" : "FIGURES NOT MET");
    return ok ? 0 : 1;
}
