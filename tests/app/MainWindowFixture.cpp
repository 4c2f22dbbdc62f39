/*
 * Points the data and lock variables at the test's temporary folder for each test and sets a
 * session. TearDown undoes this in order: held simulator requests are let go, then the window and
 * background history work, then windows and variables.
 */
#include "MainWindowFixture.h"

#include <QTest>
#include <cstdlib>

#include "AppTesting.h"
#include "app/common/HistoryWork.h"
#include "app/window/QtToolkit.h"
#include "session/Globals.h"

namespace testing_support {

MainWindowFixture::MainWindowFixture(int itemsPerPage) : itemsPerPage_(itemsPerPage) {}

void MainWindowFixture::SetUp() {
    CloseAllWindows();
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        oldData_ = old;
    }
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    if (const char* old = std::getenv("QUORVANE_LOCK_FOLDER")) {
        oldLocks_ = old;
    }
    setenv("QUORVANE_LOCK_FOLDER", Locks().c_str(), 1);
    sim.ExportEnvironment();
    sim.SetItemsPerPage(itemsPerPage_);
    session::SessionCookies.Set("sess=1");
    session::RequestToken.Set("tok");
}

void MainWindowFixture::TearDown() {
    // Held requests are answered before the window is destroyed and history work is waited for, so
    // no worker stays blocked on the simulator meanwhile.
    sim.ClearHolds();
    sim.Release();
    window.reset();
    app::WaitForHistoryWork();
    CloseAllWindows();
    setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    setenv("QUORVANE_LOCK_FOLDER", oldLocks_.c_str(), 1);
}

std::string MainWindowFixture::Folder() const {
    return data / "quorvane";
}

std::string MainWindowFixture::Locks() const {
    return data / "locks";
}

void MainWindowFixture::OpenWindow() {
    window = std::make_unique<app::MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // WaitUntil handles events while it polls, so the history's opening can finish before any test
    // clicks.
    ASSERT_TRUE(WaitUntil([&] { return window->HistoryReady(); }));
}

collect::Toolkit& MainWindowFixture::Kit() {
    return window->Toolkit();
}

void MainWindowFixture::Click(const char* name) {
    QTest::mouseClick(window->Toolkit().Find(name), Qt::LeftButton);
}

} // namespace testing_support
