// After the capture the login window's browser is destroyed: its renderer process ends, and the
// captured session stays.

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "AppTesting.h"
#include "app/login/LoginWindow.h"
#include "session/Globals.h"
#include "support/LoopbackServer.h"
#include "support/Processes.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::ProcessRuns;
using testing_support::RecordedRequest;

// Each test gets a loopback server, and SetUp points the login URL, token host and trial host at
// it through environment variables.
class BrowserRelease : public ::testing::Test {
protected:
    BrowserRelease()
        : server([](const RecordedRequest& request) {
              // The /login page sets the HttpOnly sid cookie by header; every other target, the
              // token request included, gets the body tok123.
              if (request.target == "/login") {
                  return LoopbackServer::Make(200, "<html><body>login</body></html>",
                                              {"Content-Type: text/html", "Set-Cookie: sid=abc; Path=/; HttpOnly"});
              }
              return LoopbackServer::Make(200, "tok123");
          }) {}

    // Windows left by an earlier test are closed before the environment is set for this test's
    // login window.
    void SetUp() override {
        testing_support::CloseAllWindows();
        setenv("QUORVANE_LOGIN_URL", server.Url("/login").c_str(), 1);
        setenv("QUORVANE_TOKEN_HOST", server.HostPort().c_str(), 1);
        setenv("QUORVANE_TRIAL_HOST", server.HostPort().c_str(), 1);
    }

    void TearDown() override {
        unsetenv("QUORVANE_LOGIN_URL");
        setenv("QUORVANE_TOKEN_HOST", "127.0.0.1:1", 1);
        setenv("QUORVANE_TRIAL_HOST", "127.0.0.1:1", 1);
        testing_support::CloseAllWindows();
    }

    LoopbackServer server;
};

TEST_F(BrowserRelease, TheRendererEndsOnceTheMainWindowHasItsTokenAndTheSessionStays) {
    QPointer<app::LoginWindow> login = testing_support::OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    // The renderer's pid is read while the browser exists; once it is released, Browser() returns
    // null, as the second test checks.
    const qint64 renderer = login->Browser()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_TRUE(ProcessRuns(renderer));

    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie")), Qt::LeftButton);
    // The token comes from a thread of its own; the main window opens once it is in.
    ASSERT_TRUE(testing_support::WaitUntil(
        [] { return testing_support::TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 20000));
    EXPECT_EQ(session::RequestToken.Get(), "tok123");

    // The renderer is only waited on after the token is in, and for up to 20000 ms, since its
    // process ends some time after the release.
    EXPECT_TRUE(testing_support::WaitUntil([renderer] { return !ProcessRuns(renderer); }, 20000));
    // sid=abc is the cookie /login set; it must outlive the renderer.
    EXPECT_EQ(session::SessionCookies.Get(), "sid=abc");
}

TEST_F(BrowserRelease, ReleasingTwiceLeavesNoBrowserAndTheWindowClosesCleanly) {
    QPointer<app::LoginWindow> login = testing_support::OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    login->ReleaseBrowser();
    // The second call finds the browser already gone and must leave both pointers null without
    // harm.
    login->ReleaseBrowser();
    EXPECT_EQ(login->Browser(), nullptr);
    EXPECT_EQ(login->Profile(), nullptr);
    login->close();
    // The window's deletion is deferred, so the QPointer only turns null once the deferred deletes
    // have run.
    testing_support::RunDeferredDeletes();
    EXPECT_FALSE(login);
}

} // namespace
