// The two-process start-up against the simulator: the real login process, driven by its test hook,
// hands the login to this process, which then opens the main window; a login process that ends
// without a login ends the program with 0; killing the program ends its login process.

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "AppTesting.h"
#include "app/LoginProcess.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"
#include "support/Simulator.h"

namespace {

using testing_support::TopLevel;
using testing_support::WaitUntil;

// A process that is gone or only waits to be reaped has ended.
bool ProcessRuns(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// A running child of `parent`, 0 when there is none.
qint64 ChildOf(qint64 parent) {
    qint64 found = 0;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const qint64 pid = std::atoll(entry->d_name);
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            if (pid > 0 && close != std::string::npos && ProcessRuns(pid) &&
                std::atoll(text.c_str() + close + 4) == parent) {
                found = pid;
            }
        }
        closedir(proc);
    }
    return found;
}

// Runs the event loop as the program does until something ends it; -1 when nothing did in time.
int RunProgramLoop(int timeoutMs = 90000) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(timeoutMs);
    return QApplication::exec();
}

class LoginProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CloseAllWindows();
        platform.ExportEnvironment();
    }

    void TearDown() override {
        login.reset();
        unsetenv("QUORVANE_TEST_AUTOLOGIN");
        testing_support::CloseAllWindows();
        for (const char* variable :
             {"QUORVANE_TRIAL_HOST", "QUORVANE_LOGIN_HOST", "QUORVANE_TOKEN_HOST", "QUORVANE_MOBILE_DETAIL_HOST"}) {
            setenv(variable, "127.0.0.1:1", 1);
        }
        setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
        unsetenv("QUORVANE_LOGIN_URL");
    }

    void Start(const char* hook, const QString& helper = QStringLiteral(QUORVANE_LOGIN_HELPER)) {
        if (hook) {
            setenv("QUORVANE_TEST_AUTOLOGIN", hook, 1);
        }
        login.reset(app::StartLogin(helper, {}));
    }

    testing_support::Simulator platform;
    std::unique_ptr<app::LoginProcess> login;
};

TEST_F(LoginProcessStart, TheLoginProcessHandsOverCookiesSessionAndTokenAndTheMainWindowOpens) {
    platform.SetToken("simtoken42\r\n");
    // The token's answer changes only the session text, so that text must come from the child.
    platform.SetExtraHeaders("/json/token.htm", {"Set-Cookie: tk=1; Path=/"});
    Start("capture");
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 90000));

    EXPECT_EQ(session::RequestToken.Get(), "simtoken42");
    http::CookieStore& store = http::CookieStore::Shared();
    EXPECT_EQ(store.CookieHeader(platform.Url("/")),
              "_nk_=sim_shopper; cookie2=1f2e3d4c5b6a7988; _tb_token_=simtb7token; sim_js=from-script");
    EXPECT_EQ(store.CookieHeader(platform.Url("/"), false),
              "_nk_=sim_shopper; _tb_token_=simtb7token; sim_js=from-script");
    std::string captured = session::CaptureBrowserCookies(session::CookieDomain());
    std::string fromToken = "tk=1";
    EXPECT_EQ(session::SessionCookies.Get(), session::MergeCookies(captured, fromToken));

    // Its job done, the login process ends with its browser.
    const qint64 child = login->ChildPid();
    EXPECT_TRUE(child == 0 || WaitUntil([child] { return !ProcessRuns(child); }, 30000));
}

TEST_F(LoginProcessStart, ACaptureWithoutALoginOpensTheMainWindowAndItsTitleSaysSo) {
    // A visitor's session: the page sets no login cookie.
    platform.SetLoginCookies({{"_tb_token_", "visitor", false, false}});
    Start("capture");
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 90000));
    EXPECT_TRUE(TopLevel(QStringLiteral("MainWindow"))
                    ->windowTitle()
                    .startsWith(QStringLiteral("未检测到登录：请关闭程序，登录后再试 - ")))
        << TopLevel(QStringLiteral("MainWindow"))->windowTitle().toStdString();
}

enum class Ending { WindowClosed, Killed, NoHelper };

class LoginProcessEnd : public LoginProcessStart, public ::testing::WithParamInterface<Ending> {};

TEST_P(LoginProcessEnd, WithoutALoginTheProgramEndsAndOpensNothing) {
    switch (GetParam()) {
    case Ending::WindowClosed:
        Start("close");
        break;
    case Ending::Killed:
        Start(nullptr);
        // A crash once the browser is up.
        ASSERT_TRUE(WaitUntil([this] { return login->ChildPid() > 0 && ChildOf(login->ChildPid()) != 0; }, 60000));
        ::kill(static_cast<pid_t>(login->ChildPid()), SIGKILL);
        break;
    case Ending::NoHelper:
        Start(nullptr, QStringLiteral("/nonexistent/quorvane-login"));
        break;
    }

    EXPECT_EQ(RunProgramLoop(), GetParam() == Ending::NoHelper ? 1 : 0);
    EXPECT_EQ(TopLevel(QStringLiteral("MainWindow")), nullptr);
    EXPECT_EQ(session::SessionCookies.Get(), "");
    EXPECT_TRUE(http::CookieStore::Shared().All().empty());
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
    switch (info.param) {
    case Ending::WindowClosed:
        return "WindowClosed";
    case Ending::Killed:
        return "Killed";
    case Ending::NoHelper:
        break;
    }
    return "NoHelper";
}

INSTANTIATE_TEST_SUITE_P(Endings, LoginProcessEnd,
                         ::testing::Values(Ending::WindowClosed, Ending::Killed, Ending::NoHelper), EndingName);

// The real program: it never loads the browser engine, and its login process dies with it.
TEST_F(LoginProcessStart, KillingTheProgramEndsItsLoginProcess) {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 parent = program.processId();
    qint64 child = 0;
    ASSERT_TRUE(WaitUntil([&] { return (child = ChildOf(parent)) != 0 && ChildOf(child) != 0; }, 60000));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(parent));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Widgets"));
    EXPECT_FALSE(mapped.contains("libQt6WebEngine"));

    ::kill(static_cast<pid_t>(parent), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(WaitUntil([child] { return !ProcessRuns(child); }, 20000));
}

} // namespace
