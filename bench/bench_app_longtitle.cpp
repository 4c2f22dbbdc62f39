// How the main window answers with a title of 1 MB on one line in the item list (the listing sets
// no length limit): the arrow keys move through a list of 40 rows holding two such titles (one
// Chinese without punctuation, one Latin without spaces), each step showing the row's texts in
// 标签_名称 and the panes beside it, and a hover over the title cell and over 标签_名称 asking for
// their tooltips. The label and the panes hold the titles' beginnings only, and the program reads
// them back whole. Each step is timed from the event to the moment the GUI thread has nothing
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

#include "app/common/GbkQt.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/Widgets.h"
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
    auto* pane = window.findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框2"));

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
    int unbounded = 0; // steps after which the title label held more than it shows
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
            // The program reads the whole title back from the label, which holds its beginning only.
            const std::string& whole = row == 10 ? chinese : latin;
            if ((row == 10 || row == 25) && toolkit.Text("标签_名称") == whole) {
                ++longShown;
            }
            // The markup has some tags besides the characters it shows.
            if (title->text().size() > static_cast<qsizetype>(app::kShownLabelBytes) + 1 ||
                pane->Html().size() > static_cast<qsizetype>(app::kShownHtmlChars) + 200) {
                ++unbounded;
            }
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
    // Each long title is passed once each way: the slowest steps, and every one over the goal.
    std::vector<Step> slowest = steps;
    std::sort(slowest.begin(), slowest.end(), [](const Step& a, const Step& b) { return a.ms > b.ms; });
    for (std::size_t i = 0; i < slowest.size(); ++i) {
        const Step& step = slowest[i];
        if (i >= 6 && step.ms <= kGoalMs) {
            break;
        }
        std::printf("  %s %.2f ms, %.2f ms of it processor time (%s, row %d)\n",
                    step.ms > kGoalMs ? "over the goal:" : "slow:", step.ms, step.cpuMs, step.what, step.row + 1);
    }
    if (longShown != 4) {
        std::printf("  the long titles were read back whole from the title label %d times, not 4\n", longShown);
    }
    if (unbounded != 0) {
        std::printf("  the title label or the detail link held more than it shows after %d steps\n", unbounded);
    }
    const bool ok = worst->ms <= kGoalMs && longShown == 4 && unbounded == 0;
    std::printf("%s\n", ok ? "figures met" : "FIGURES NOT MET");
    return ok ? 0 : 1;
}
