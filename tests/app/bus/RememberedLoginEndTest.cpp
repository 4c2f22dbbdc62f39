// The real login process with "记住登录" ticked, on the private bus with a real keyring, against
// the simulator: it saves the login in the keyring, hands it over, and then ends with its browser.

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "BusTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/SessionVault.h"
#include "app/window/LoginProcess.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/Processes.h"
#include "support/Simulator.h"

namespace {

using testing_support::ProcessRuns;
using testing_support::Simulator;

using bus_testing::WaitFor;

QWidget* TopLevel(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name) {
            return widget;
        }
    }
    return nullptr;
}

TEST(RememberedLogin, WithTheBoxTickedTheLoginIsSavedAndTheLoginProcessEnds) {
    bus_testing::KeyringDaemon keyring;
    const QString problem = keyring.Start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    Simulator platform;
    platform.ExportEnvironment();
    // The choice of the login of the simulator's hosts, which the login process runs under.
    {
        QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        app::SetRememberLogin(file, true);
    }
    ASSERT_EQ(app::LoadSessionNow(10000).status, app::VaultResult::Status::NotFound);
    // The browser runs as it does under the other widget tests.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--disable-gpu --disable-background-networking --disable-component-update --no-first-run", 0);
    setenv("QUORVANE_TEST_AUTOLOGIN", "capture", 1);
    std::unique_ptr<app::LoginProcess> login(app::StartLogin(QStringLiteral(QUORVANE_LOGIN_HELPER), {}));
    unsetenv("QUORVANE_TEST_AUTOLOGIN");

    ASSERT_TRUE(WaitFor([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 90000));
    const qint64 child = login->ChildPid();
    ASSERT_GT(child, 0);
    // Bounded by the keyring's deadline and the time the engine takes to go down.
    EXPECT_TRUE(WaitFor([child] { return !ProcessRuns(child); }, 60000)) << "the login process still runs";

    // It ended after the save, not instead of it.
    const app::VaultResult saved = app::LoadSessionNow(10000);
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    bool loginCookie = false;
    for (const http::Cookie& cookie : saved.cookies) {
        loginCookie = loginCookie || cookie.name == Simulator::kLoginCookie;
    }
    EXPECT_TRUE(loginCookie);

    // Deleted, not closed: closing the main window would open the usage page in a browser.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    login.reset();
    http::CookieStore::Shared().Clear();
    session::ReleaseGlobals();
}

} // namespace
