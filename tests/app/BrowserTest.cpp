/*
 * Drives the login window against a loopback server or a simulator. The capture button copies the
 * browser's cookies into the session globals, HttpOnly ones first; a token request then runs on
 * its own thread and opens the main window, and closing that window opens the usage page exactly
 * once. Other tests check that the shared cookie store and the browser pass cookies both ways,
 * that a restored login is in place before the first page request, and how the remember-login box
 * behaves. A last test covers a whole collect-and-apply run that is closed while a worker's
 * message box is open.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "AppTesting.h"
#include "app/common/Addresses.h"
#include "app/common/SessionVault.h"
#include "app/login/LoginWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/Listing.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/LoopbackServer.h"
#include "support/Simulator.h"

namespace {

using testing_support::CloseAllWindows;
using testing_support::LoopbackServer;
using testing_support::OpenLoginWindow;
using testing_support::RecordedRequest;
using testing_support::RunDeferredDeletes;
using testing_support::RunEventLoopUntilLastWindowCloses;
using testing_support::TopLevel;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

// A marketplace in miniature: a login page that sets one HttpOnly cookie by header and one by
// script, a token endpoint, and a page that shows which cookies the browser sent.
class LoginFlow : public ::testing::Test {
protected:
    // The js cookie comes from the page's script, not a header. Targets starting with
    // /json/token.htm?t= get tok123, and any other target, such as /echo, gets a plain page whose
    // recorded request shows the cookies the browser sent.
    LoginFlow()
        : server([](const RecordedRequest& request) {
              if (request.target == "/login") {
                  return LoopbackServer::Make(
                      200, "<html><body>login<script>document.cookie = 'js=1; path=/';</script></body></html>",
                      {"Content-Type: text/html", "Set-Cookie: sid=abc; Path=/; HttpOnly"});
              }
              if (request.target.rfind("/json/token.htm?t=", 0) == 0) {
                  return LoopbackServer::Make(200, "tok123");
              }
              return LoopbackServer::Make(200, "<html><body>page</body></html>", {"Content-Type: text/html"});
          }) {}

    void SetUp() override {
        CloseAllWindows();
        setenv("QUORVANE_LOGIN_URL", server.Url("/login").c_str(), 1);
        setenv("QUORVANE_TOKEN_HOST", server.HostPort().c_str(), 1);
        setenv("QUORVANE_TRIAL_HOST", server.HostPort().c_str(), 1);
        setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
    }

    void TearDown() override {
        unsetenv("QUORVANE_LOGIN_URL");
        setenv("QUORVANE_TOKEN_HOST", "127.0.0.1:1", 1);
        setenv("QUORVANE_TRIAL_HOST", "127.0.0.1:1", 1);
        CloseAllWindows();
    }

    // Gathers the Cookie header of each recorded request whose target starts with prefix, in the
    // order the server received them; the result is empty when none match.
    std::vector<std::string> RequestsFor(const std::string& prefix) {
        std::vector<std::string> cookies;
        for (const RecordedRequest& r : server.Requests()) {
            if (r.target.rfind(prefix, 0) == 0) {
                cookies.push_back(r.Header("Cookie"));
            }
        }
        return cookies;
    }

    LoopbackServer server;
};

TEST_F(LoginFlow, CaptureTakesTheBrowsersCookiesHttpOnlyFirstAndClosingMainOpensTheMakerPageOnce) {
    UrlRecorder recorder;
    QPointer<app::LoginWindow> login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(login);
    // A cookie the page sets just before the click is still on its way from the browser.
    bool ran = false;
    // The script ends in 1 so it yields a value, and the callback sets ran; the click then comes
    // right away, so capture must still pick up late=2.
    login->Browser()->page()->runJavaScript(QStringLiteral("document.cookie = 'late=2; path=/'; 1"),
                                            [&ran](const QVariant&) { ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran; }));
    auto* capture = login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie"));
    QTest::mouseClick(capture, Qt::LeftButton);
    // Checked right after the click without waiting: the capture itself is done within the click,
    // with the HttpOnly sid first and the script cookies after it.
    EXPECT_EQ(session::SessionCookies.Get(), "sid=abc; js=1; late=2");
    // The token comes from a thread of its own; the main window opens once it is in.
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }));
    EXPECT_EQ(session::RequestToken.Get(), "tok123");
    // The token request carried the captured session.
    EXPECT_EQ(RequestsFor("/json/token.htm"), std::vector<std::string>{"sid=abc; js=1; late=2"});
    // The maker site global holds the usage page URL, fully encoded and then passed through ToGbk.
    EXPECT_EQ(session::MakerSiteUrl.Get(), app::ToGbk(app::UsagePageUrl().toString(QUrl::FullyEncoded)));

    QWidget* main = TopLevel(QStringLiteral("MainWindow"));
    ASSERT_NE(main, nullptr);
    // By now the login window has been scheduled for deletion; running the deferred deletes makes
    // the QPointer null.
    RunDeferredDeletes();
    EXPECT_FALSE(login);
    // Nothing is opened until the main window closes.
    EXPECT_TRUE(recorder.opened.empty());

    EXPECT_TRUE(RunEventLoopUntilLastWindowCloses([main] { main->close(); }));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened.front(), app::UsagePageUrl());
}

TEST_F(LoginFlow, ClosingTheLoginWindowEndsTheProgramWithoutOpeningAnything) {
    UrlRecorder recorder;
    QPointer<app::LoginWindow> login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    // Closing the login window alone ends the loop: no page is opened, no main window exists, and
    // no cookies were captured.
    EXPECT_TRUE(RunEventLoopUntilLastWindowCloses([login] { login->close(); }));
    RunDeferredDeletes();
    EXPECT_FALSE(login);
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(TopLevel(QStringLiteral("MainWindow")), nullptr);
    EXPECT_EQ(session::SessionCookies.Get(), "");
}

TEST_F(LoginFlow, CookiesAnswersSetInTheSharedStoreReachTheBrowserAndLeaveItWhenRemoved) {
    app::LoginWindow* login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    http::CookieStore& store = http::CookieStore::Shared();
    // The browser's cookies, both the header one and the script one, reach the shared store
    // without any capture.
    ASSERT_TRUE(WaitUntil([&] { return store.CookieHeader(server.Url("/")) == "sid=abc; js=1"; }));

    // As an answer to one of the program's own requests would, on another thread.
    std::thread([&] { store.SetFromHeader(server.Url("/"), "fromapp=1; Path=/"); }).join();
    // Each attempt reloads /echo and waits up to 20 s for it to load, repeating until the last
    // /echo request carries fromapp=1, since the store's change reaches the browser some time
    // later.
    ASSERT_TRUE(WaitUntil([&] {
        QSignalSpy loaded(login->Browser()->page(), &QWebEnginePage::loadFinished);
        login->Browser()->load(QUrl(QString::fromStdString(server.Url("/echo"))));
        loaded.wait(20000);
        const auto sent = RequestsFor("/echo");
        return !sent.empty() && sent.back().find("fromapp=1") != std::string::npos;
    }));
    // The store keeps the browser's cookies ahead of the one set by the program.
    EXPECT_EQ(store.CookieHeader(server.Url("/")), "sid=abc; js=1; fromapp=1");

    // Max-Age=0 removes the cookie from the store, and the removal must reach the browser as well.
    std::thread([&] { store.SetFromHeader(server.Url("/"), "fromapp=gone; Path=/; Max-Age=0"); }).join();
    ASSERT_TRUE(WaitUntil([&] {
        QSignalSpy loaded(login->Browser()->page(), &QWebEnginePage::loadFinished);
        login->Browser()->load(QUrl(QString::fromStdString(server.Url("/echo2"))));
        loaded.wait(20000);
        const auto sent = RequestsFor("/echo2");
        return !sent.empty() && sent.back().find("fromapp") == std::string::npos;
    }));
    // Nothing came back from the browser: the store holds what it held before.
    EXPECT_EQ(store.CookieHeader(server.Url("/")), "sid=abc; js=1");
    // back() is sound here because the wait above passed only with a non-empty list.
    EXPECT_EQ(RequestsFor("/echo2").back(), "sid=abc; js=1");
}

TEST_F(LoginFlow, ARememberedLoginIsInTheBrowserBeforeTheLoginPageIsRequested) {
    http::CookieStore& store = http::CookieStore::Shared();
    // The store starts empty, so the first request can carry only the two restored cookies.
    store.Clear();
    // With PageLoad::Later the window shows without requesting the login page; the 200 ms wait
    // below proves no /login request went out.
    auto login = std::make_unique<app::LoginWindow>(nullptr, app::LoginWindow::PageLoad::Later);
    login->show();
    http::Cookie remembered;
    remembered.name = "remembered";
    remembered.value = "yes";
    remembered.domain = "127.0.0.1";
    remembered.path = "/";
    remembered.httpOnly = true;
    // The copy differs from the original in being readable by script and in having an expiry 24
    // hours ahead, so both kinds are restored.
    http::Cookie dated = remembered;
    dated.name = "dated";
    dated.httpOnly = false;
    dated.expires = std::chrono::system_clock::now() + std::chrono::hours(24);
    QTest::qWait(200);
    EXPECT_TRUE(RequestsFor("/login").empty());

    QSignalSpy loaded(login->Browser()->page(), &QWebEnginePage::loadFinished);
    // RestoreSession starts the page load, and the spy waits up to 60 s for it to finish.
    login->RestoreSession({remembered, dated});
    ASSERT_TRUE(loaded.wait(60000));
    // The very first request of the page already carries the remembered login.
    ASSERT_FALSE(RequestsFor("/login").empty());
    // The first /login request already carries both cookies, in the order they were passed.
    EXPECT_EQ(RequestsFor("/login").front(), "remembered=yes; dated=yes");
    // The window says so in its free space.
    auto* note = login->findChild<QLabel*>(QStringLiteral("remember_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("已载入记住的登录"));
    // The window goes before the store is cleared, so the restored cookies do not stay for later
    // tests.
    login.reset();
    store.Clear();
}

TEST(RememberLoginBox, SitsInFreeSpaceAndIsGreyedWithTheReasonWithoutAKeyring) {
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    auto* box = login.findChild<QCheckBox*>(QStringLiteral("选择框_记住登录"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("记住登录"));
    // The box lies inside the window and overlaps neither the browser view nor the capture button.
    EXPECT_TRUE(login.rect().contains(box->geometry()));
    for (const QString& other : {QStringLiteral("超文本浏览框1"), QStringLiteral("按钮_取登陆Cookie")}) {
        EXPECT_FALSE(login.findChild<QWidget*>(other)->geometry().intersects(box->geometry())) << other.toStdString();
    }

    QSignalSpy toggled(&login, &app::LoginWindow::rememberLoginToggled);
    login.SetRememberLogin({true, {}}, true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(login.RememberLoginTicked());
    box->setChecked(false);
    // One emission in total by now; the greying below adds none, so the count stays 1.
    EXPECT_EQ(toggled.size(), 1);

    const QString reason = QStringLiteral("无法记住登录：会话总线上没有密钥环服务");
    // An unavailable state greys the box, and it reads as unticked even though ticking was asked
    // for.
    login.SetRememberLogin({false, reason}, true);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(login.RememberLoginTicked());
    // The reason is shown as the box's tooltip.
    EXPECT_EQ(testing_support::ShownToolTip(box->toolTip()), reason);
    EXPECT_EQ(toggled.size(), 1);
}

TEST(WholeRun, LoginCollectApplyAndCloseWhileTheWorkersBoxIsOpen) {
    CloseAllWindows();
    testing_support::Simulator platform;
    platform.SetToken("simtoken");
    platform.SetItemsPerPage(3);
    platform.SetDefaultApplyAnswer(testing_support::ApplyAnswer::DailyLimit);
    const auto environment = platform.Environment();
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    UrlRecorder recorder;

    app::LoginWindow* login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }));
    auto* main = qobject_cast<app::MainWindow*>(TopLevel(QStringLiteral("MainWindow")));
    ASSERT_NE(main, nullptr);
    // Cookies from the simulator's login, including one its page sets by script, must all be in
    // the captured session.
    for (const char* name :
         {"_nk_=sim_shopper", "cookie2=1f2e3d4c5b6a7988", "_tb_token_=simtb7token", "sim_js=from-script"}) {
        EXPECT_NE(session::SessionCookies.Get().find(name), std::string::npos) << name;
    }
    EXPECT_EQ(session::RequestToken.Get(), "simtoken");

    app::QtToolkit& kit = main->Toolkit();
    auto click = [&](const char* name) { QTest::mouseClick(kit.Find(name), Qt::LeftButton); };
    click("选择框_美容_面膜");
    click("按钮_采集");
    // Collecting has ended once the button's text reads 1.采集, and then one page's three rows are
    // listed.
    ASSERT_TRUE(WaitUntil([&] { return kit.Text("按钮_采集") == "1.采集"; }));
    ASSERT_EQ(kit.RowCount(collect::kItemList), 3);
    click("按钮_全选");
    click("按钮_申请");
    // The box comes from the apply worker, so it may take up to 20 s to show.
    ASSERT_TRUE(WaitUntil([&] { return !kit.OpenBoxes().empty(); }, 20000));
    EXPECT_EQ(kit.OpenBoxes().front()->text(), QStringLiteral("该账号今日已达申请上限"));
    // While the box is open, only the first row has a result.
    EXPECT_EQ(kit.CellText(collect::kItemList, 0, collect::kColResult), "达到上限");
    EXPECT_EQ(kit.CellText(collect::kItemList, 1, collect::kColResult), "");
    // The main window still answers while the worker waits in its box.
    click("按钮_全选");
    EXPECT_EQ(kit.Tick(collect::kItemList, 0), 0);

    // Closing ends the run first (its box goes with it), then opens the maker's page once.
    EXPECT_TRUE(RunEventLoopUntilLastWindowCloses([main] { main->close(); }));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened.front(), app::UsagePageUrl());
    CloseAllWindows();
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), "127.0.0.1:1", 1);
    }
    unsetenv("QUORVANE_LOGIN_URL");
    setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
}

} // namespace
