// The two-process start-up against the simulator: the real login process, driven by its test hook,
// hands the login to this process, which then opens the main window; a login process whose window
// is closed ends the program with 0, one that breaks, crashes or is killed with 1 and a line saying
// which; killing the program ends its login process. With its own browser flags and no sandbox the
// login page runs in one renderer beside it, with no zygote.

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include "AppTesting.h"
#include "app/window/LoginProcess.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"
#include "session/Handover.h"
#include "support/Processes.h"
#include "support/Simulator.h"

namespace {

using testing_support::ChildOf;
using testing_support::Descendants;
using testing_support::ProcessRuns;
using testing_support::TopLevel;
using testing_support::WaitUntil;

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (before_) {
            setenv(name_, before_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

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

    void Start(const char* hook, const QString& helper = QStringLiteral(QUORVANE_LOGIN_HELPER),
               const QStringList& arguments = {}) {
        if (hook) {
            setenv("QUORVANE_TEST_AUTOLOGIN", hook, 1);
        }
        login.reset(app::StartLogin(helper, arguments));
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
    // Nobody logged in: the page sets no cookie at all for the platform's domain.
    platform.SetLoginCookies({});
    Start("capture");
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 90000));
    EXPECT_TRUE(TopLevel(QStringLiteral("MainWindow"))
                    ->windowTitle()
                    .startsWith(QStringLiteral("未检测到登录：请关闭程序，登录后再试 - ")))
        << TopLevel(QStringLiteral("MainWindow"))->windowTitle().toStdString();
}

TEST_F(LoginProcessStart, ATokenAnswerArrivesWholeWhateverItsLengthAndBytes) {
    const struct {
        const char* name;
        std::string body;  // the token request's answer
        std::string token; // what the program holds: the answer less its CR LF pairs, TABs and spaces
    } cases[] = {
        // Far past what a token should be, as an error page for a token may be.
        {"long", std::string(100 * 1024, 'p') + "\r\n", std::string(100 * 1024, 'p')},
        // Control bytes and all, as the platform gave it.
        {"control bytes", "<html>\n<b>\x1B[2J\x7F</b>\r</html>\r\n", "<html>\n<b>\x1B[2J\x7F</b>\r</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.SetToken(c.body);
        Start("capture");
        ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }, 90000));
        EXPECT_EQ(session::RequestToken.Get(), c.token);
        login.reset();
        testing_support::CloseAllWindows();
    }
}

// The lines this process wrote on standard error as the program.
std::vector<std::string> ProgramLines(const std::string& captured) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < captured.size()) {
        const std::size_t end = captured.find('\n', at);
        const std::string line = captured.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("quorvane: ", 0) == 0) {
            lines.push_back(line);
        }
        at = end == std::string::npos ? captured.size() : end + 1;
    }
    return lines;
}

struct EndingCase {
    enum class Helper { Real, KilledOnceItsBrowserRuns, StandIn, Missing };
    const char* name;
    Helper helper;
    const char* detail; // the real one's test hook, or the stand-in's script (sh -c)
    int exitCode;
    const char* said; // the program's one line on standard error; null: none
};
using Helper = EndingCase::Helper;

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class LoginProcessEnd : public LoginProcessStart, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(LoginProcessEnd, WithoutALoginTheProgramEndsOpensNothingAndSaysWhy) {
    const EndingCase& c = GetParam();
    testing::internal::CaptureStderr();
    switch (c.helper) {
    case Helper::Real:
        Start(c.detail);
        break;
    case Helper::KilledOnceItsBrowserRuns:
        Start(nullptr);
        ASSERT_TRUE(WaitUntil([this] { return login->ChildPid() > 0 && ChildOf(login->ChildPid()) != 0; }, 60000));
        ::kill(static_cast<pid_t>(login->ChildPid()), SIGKILL);
        break;
    case Helper::StandIn:
        Start(nullptr, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(c.detail)});
        break;
    case Helper::Missing:
        Start(nullptr, QStringLiteral("/nonexistent/quorvane-login"));
        break;
    }

    const int code = RunProgramLoop();
    const std::vector<std::string> lines = ProgramLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(code, c.exitCode);
    if (c.said == nullptr) {
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    }
    EXPECT_EQ(TopLevel(QStringLiteral("MainWindow")), nullptr);
    EXPECT_EQ(session::SessionCookies.Get(), "");
    EXPECT_TRUE(http::CookieStore::Shared().All().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LoginProcessEnd,
    ::testing::Values(EndingCase{"WindowClosed", Helper::Real, "close", 0, nullptr},
                      EndingCase{"QuietEnd", Helper::StandIn, "exit 0", 0, nullptr},
                      EndingCase{"Killed", Helper::KilledOnceItsBrowserRuns, nullptr, 1,
                                 "the login window was killed (signal 9, SIGKILL)"},
                      EndingCase{"Crashed", Helper::StandIn, "ulimit -c 0; kill -SEGV $$", 1,
                                 "the login window crashed (signal 11, SIGSEGV)"},
                      EndingCase{"Failed", Helper::StandIn, "exit 3", 1, "the login window failed (exit code 3)"},
                      EndingCase{"BrokenMessage", Helper::StandIn,
                                 "printf 'HTTP/1.1 200 OK\\r\\n\\r\\n'; exec sleep 30", 1,
                                 "the login window handed over a broken login"},
                      // The token goes whole (whatever bytes it holds); a session text that no
                      // request could carry breaks the message.
                      EndingCase{"ControlByteInTheSessionText", Helper::StandIn,
                                 "printf 'quorvane-login 1 10\\n3:t\\nk0:1:0'; exec sleep 30", 1,
                                 "the login window handed over a broken login"},
                      EndingCase{"CutOff", Helper::StandIn, "printf 'quorvane-login 1 10\\n0:3:'", 1,
                                 "the login window ended in the middle of handing over the login"},
                      EndingCase{"NoHelper", Helper::Missing, nullptr, 1, "could not be started"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// Once the login is in, this process reads nothing more: a login process that keeps writing
// costs it no memory, and the login is kept out of core files and debuggers.
TEST_F(LoginProcessStart, AfterTheLoginNothingMoreIsReadAndTheProcessIsSealed) {
    session::LoginHandover handover;
    handover.sessionCookies = "sid=abc";
    handover.requestToken = "tok";
    const std::string message = session::EncodeHandover(handover);
    app::LoginProcess process;
    bool loggedIn = false;
    bool ended = false;
    QObject::connect(&process, &app::LoginProcess::loggedIn, [&] { loggedIn = true; });
    QObject::connect(&process, &app::LoginProcess::endedWithoutLogin, [&] { ended = true; });
    QObject::connect(&process, &app::LoginProcess::failed, [&] { ended = true; });
    const long before = ResidentKiB();
    // 256 MiB after the message, then an end of its own. The stand-in writes them once the login is
    // in: written at once, they could share a read with the message, which then counts as broken.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString loginIn = folder.filePath(QStringLiteral("login-in"));
    process.Start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("printf %s \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.01; done; "
                                  "head -c 268435456 /dev/zero; exit 0"),
                   QString::fromStdString(message), loginIn});
    ASSERT_TRUE(WaitUntil([&] { return loggedIn; }, 30000));
    ASSERT_TRUE(QFile(loginIn).open(QIODevice::WriteOnly));
    EXPECT_EQ(session::SessionCookies.Get(), "sid=abc");
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0);
    // The stand-in ends only once all it wrote was taken off the pipe.
    const qint64 pid = process.ChildPid();
    EXPECT_TRUE(WaitUntil([pid] { return !ProcessRuns(pid); }, 60000));
    EXPECT_LT(ResidentKiB() - before, 64 * 1024);
    EXPECT_FALSE(ended);
    session::ReleaseGlobals();
}

// With the browser's flags left to the login process and no sandbox (as for root, and as the tests
// run it), the login page runs in the login process and one renderer: no zygote, sandboxed or not,
// stays beside them for the whole login. The renderer is the browser helper beside the login
// program, not the engine's own.
TEST_F(LoginProcessStart, WithItsOwnBrowserFlagsTheLoginPageRunsInOneRendererAndNoZygote) {
    {
        const ScopedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS", nullptr);
        const ScopedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
        const ScopedVariable helper("QTWEBENGINEPROCESS_PATH", nullptr);
        Start(nullptr);
    }
    const qint64 child = login->ChildPid();
    ASSERT_NE(child, 0);
    // Waited for: the page asked for, and its renderer or a zygote there (a renderer forked from a
    // zygote keeps the zygote's command line).
    std::vector<std::string> tree;
    auto browserProcess = [&tree] {
        return std::any_of(tree.begin(), tree.end(), [](const std::string& line) {
            return line.find("--type=renderer") != std::string::npos || line.find("--type=zygote") != std::string::npos;
        });
    };
    const bool loaded = WaitUntil(
        [&] {
            tree = Descendants(child);
            return !platform.RequestsTo("/member/login.jhtml").empty() && browserProcess();
        },
        90000);
    std::string all;
    for (const std::string& line : tree) {
        all += line + "\n";
    }
    ASSERT_TRUE(loaded) << all;
    ASSERT_EQ(tree.size(), 1U) << all;
    EXPECT_NE(tree.front().find("--type=renderer"), std::string::npos) << all;
    const std::string helper =
        std::filesystem::canonical(QUORVANE_LOGIN_HELPER).parent_path().append("quorvane-browser").string();
    EXPECT_EQ(tree.front().rfind(helper + " ", 0), 0U) << all;
}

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

    // Neither writes a core file of what it holds.
    for (const qint64 pid : {parent, child}) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        EXPECT_TRUE(limits.readAll().simplified().contains("Max core file size 0 0 bytes")) << pid;
    }

    ::kill(static_cast<pid_t>(parent), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(WaitUntil([child] { return !ProcessRuns(child); }, 20000));
}

} // namespace
