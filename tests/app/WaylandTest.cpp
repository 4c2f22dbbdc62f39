// On a Wayland desktop, as under X11: run on a headless compositor (tests/app/wayland.sh), the
// login window with its browser, the capture, the main window, its list and the history window
// are shown and work, and what Wayland does not allow (a window placing itself) is dropped without
// a word from the toolkit.

#include <QApplication>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "AppTesting.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/history/HistoryActions.h"
#include "app/window/history/HistoryWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/Listing.h"
#include "support/Simulator.h"

namespace {

using testing_support::Simulator;
using testing_support::TopLevel;
using testing_support::WaitUntil;

// The toolkit's display-platform messages while it lives.
class PlatformMessages {
public:
    // Points the shared sink at this instance's lines under the lock, then installs Handle,
    // keeping the handler it replaces so every message still reaches it.
    PlatformMessages() {
        std::lock_guard lock(mutex_);
        seen_ = &lines_;
        previous_ = qInstallMessageHandler(&PlatformMessages::Handle);
    }
    // Restores the earlier handler before clearing the sink, so a message arriving in between
    // still appends to lines_, which outlives this body.
    ~PlatformMessages() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        seen_ = nullptr;
    }
    // Returns a copy taken under the lock, since Handle may append from whichever thread logs.
    std::vector<QString> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Keeps a message when its category starts with qt.qpa or qt.waylandcompositor, or its text
    // mentions Wayland; a null category counts as empty. Kept or not, each message is then passed
    // on to the previous handler.
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (category.startsWith(QStringLiteral("qt.qpa")) || category.startsWith(QStringLiteral("qt.waylandcompositor")) ||
            text.contains(QStringLiteral("Wayland"))) {
            std::lock_guard lock(mutex_);
            if (seen_) {
                seen_->push_back(category + QStringLiteral(": ") + text);
            }
        }
        if (previous_) {
            previous_(type, context, text);
        }
    }
    // Static because Qt calls Handle through a plain function pointer with no object; seen_ stays
    // null while no instance collects, and Handle then records nothing.
    static inline std::mutex mutex_;
    static inline std::vector<QString>* seen_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    std::vector<QString> lines_;
};

// A window counts as shown only once its platform window exists and the compositor has exposed it,
// which can come later than isVisible turning true.
bool Exposed(QWidget* window) {
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

TEST(Wayland, TheLoginWindowTheMainWindowAndTheHistoryAreShownAndWork) {
    // Needs the headless compositor that the script starts and signals through this variable.
    if (qEnvironmentVariableIsEmpty("QUORVANE_TEST_WAYLAND")) {
        GTEST_SKIP() << "run through tests/app/wayland.sh";
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    testing_support::CloseAllWindows();
    Simulator platform;
    platform.ExportEnvironment();
    platform.SetItemsPerPage(4);
    platform.SetToken("simtoken42\r\n");
    // Created after setup, so only messages from showing and using the windows are collected.
    PlatformMessages messages;

    QPointer<app::LoginWindow> login = testing_support::OpenLoginWindow();
    ASSERT_TRUE(login);
    ASSERT_TRUE(WaitUntil([&] { return Exposed(login); }));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie")), Qt::LeftButton);
    // Clicking the login button leads to the main window, given up to 30000 ms to appear.
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 30000));
    QPointer<app::MainWindow> main = qobject_cast<app::MainWindow*>(TopLevel(QStringLiteral("MainWindow")));
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitUntil([&] { return Exposed(main); }));

    app::QtToolkit& kit = main->Toolkit();
    QTest::mouseClick(kit.Find("选择框_美容_面膜"), Qt::LeftButton);
    QTest::mouseClick(kit.Find("按钮_采集"), Qt::LeftButton);
    // The button's text going back to 1.采集 marks the end of collecting; with 4 items per page the
    // list holds 4 rows, checked in the toolkit and then in the view's model.
    ASSERT_TRUE(WaitUntil([&] { return kit.Text("按钮_采集") == "1.采集"; }, 30000));
    EXPECT_EQ(kit.RowCount(collect::kItemList), 4);
    ASSERT_TRUE(WaitUntil([&] { return main->List()->model()->rowCount() == 4; }));

    // The history window, as the list's menu opens it once the history is open.
    ASSERT_TRUE(WaitUntil([&] { return main->History().Enabled(); }));
    // The QPointer turns null if the window is deleted, so the checks below never touch a freed
    // window.
    QPointer<app::HistoryWindow> history = app::OpenHistoryWindow(main->History(), main);
    ASSERT_TRUE(history);
    EXPECT_TRUE(WaitUntil([&] { return Exposed(history); }));
    history->close();

    // The streamed front() is only evaluated when the expectation fails, so it never reads from an
    // empty vector.
    EXPECT_TRUE(messages.Lines().empty()) << messages.Lines().front().toStdString();
    testing_support::CloseAllWindows();
    testing_support::PointHostsAtClosedPorts();
}

} // namespace
