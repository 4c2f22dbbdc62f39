// How the main window answers with a title of 1 MB on one line in the item list (the listing sets
// no length limit): the arrow keys move through a list of 40 rows holding two such titles (one
// Chinese without punctuation, one Latin without spaces), each step showing the row's texts in
// 标签_名称 and the panes beside it, and a hover over the title cell and over 标签_名称 asking for
// their tooltips. Each step is timed from the event to the moment the GUI thread has nothing
// left to do (the repaints included). Offscreen.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/Listing.h"
#include "support/TempFolder.h"

namespace {

constexpr int kRows = 40;
constexpr std::size_t kTitleBytes = 1024 * 1024;
constexpr double kGoalMs = 16.0;

struct Step {
    const char* what;
    int row;
    double ms;    // wall-clock time
    double cpuMs; // the GUI thread's own processor time in it, which other processes' load leaves alone
};

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs `action`, then lets the GUI thread do all it has been given (paints included).
Step Timed(const char* what, const std::function<void()>& action) {
    QElapsedTimer clock;
    const double cpu = ThreadCpuMs();
    clock.start();
    action();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return {what, 0, clock.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu};
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The history, the settings and the single-instance lock go to temporary folders: a program or a
    // test running beside it is not disturbed and does not disturb it.
    testing_support::TempFolder data;
    testing_support::TempFolder config;
    testing_support::TempFolder runtime;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    app::MainWindow window;
    window.Open();
    app::QtToolkit& toolkit = window.Toolkit();
    app::ItemListView* list = window.List();
    auto* title = window.findChild<QLabel*>(QStringLiteral("标签_名称"));

    // GBK: "面" is two bytes.
    std::string chinese;
    while (chinese.size() < kTitleBytes) {
        chinese += "面";
    }
    const std::string latin(kTitleBytes, 'a');
    for (int row = 0; row < kRows; ++row) {
        toolkit.AppendRow(collect::kItemList);
        std::string text = "补水保湿面膜 " + std::to_string(row + 1);
        if (row == 10) {
            text = chinese;
        } else if (row == 25) {
            text = latin;
        }
        toolkit.SetCellText(collect::kItemList, row, collect::kColTitle, text);
        toolkit.SetCellText(collect::kItemList, row, collect::kColPrice, "9.90");
    }
    // Appended rows are announced to the view in batches: all of them now.
    list->ShowRow(0);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, collect::kColTitle));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }

    std::vector<Step> steps;
    int longShown = 0;
    const auto press = [&](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &down);
        QCoreApplication::sendEvent(list, &up);
    };
    const auto hover = [&](QWidget* widget, QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &help);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const Qt::Key key = pass == 0 ? Qt::Key_Down : Qt::Key_Up;
        for (int i = 0; i < kRows - 1; ++i) {
            steps.push_back(Timed(pass == 0 ? "arrow down" : "arrow up", [&] { press(key); }));
            const int row = list->currentIndex().row();
            steps.back().row = row;
            // The whole title is in the label (it is what the program reads back), cut short on screen.
            longShown += title->text().size() >= static_cast<qsizetype>(kTitleBytes / 2) ? 1 : 0;
            const QRect cell = list->visualRect(list->model()->index(row, collect::kColTitle));
            steps.push_back(Timed("hover over the title cell", [&] { hover(list->viewport(), cell.center()); }));
            steps.back().row = row;
            steps.push_back(Timed("hover over the title label", [&] { hover(title, title->rect().center()); }));
            steps.back().row = row;
            QToolTip::hideText();
        }
    }

    const auto worst = std::max_element(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return a.ms < b.ms;
    });
    const auto worstCpu = std::max_element(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return a.cpuMs < b.cpuMs;
    });
    std::vector<double> times;
    for (const Step& step : steps) {
        times.push_back(step.ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("item list of %d rows, titles of %zu bytes on one line in rows 11 (Chinese) and 26 (Latin)\n",
                kRows, kTitleBytes);
    std::printf("  %zu steps (arrow keys, hovers over the title cell and the title label): median %.2f ms\n", steps.size(),
                times[times.size() / 2]);
    std::printf("  longest GUI stall: %.2f ms (%s, row %d), goal at most %.0f ms\n", worst->ms, worst->what,
                worst->row + 1, kGoalMs);
    std::printf("  most GUI-thread processor time in one step: %.2f ms (%s, row %d)\n", worstCpu->cpuMs,
                worstCpu->what, worstCpu->row + 1);
    // Each long title is passed once each way.
    for (const Step& step : steps) {
        if (step.ms > kGoalMs) {
            std::printf("  over the goal: %.2f ms, %.2f ms of it processor time (%s, row %d)\n", step.ms, step.cpuMs,
                        step.what, step.row + 1);
        }
    }
    if (longShown != 4) {
        std::printf("  the long titles were in the title label %d times, not 4: the list did not move as it should\n",
                    longShown);
    }
    const bool ok = worst->ms <= kGoalMs && longShown == 4;
    std::printf("%s\n", ok ? "figures met" : "FIGURES NOT MET");
    return ok ? 0 : 1;
}
