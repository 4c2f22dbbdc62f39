#include "app/AutoMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

#include "app/AppSettings.h"
#include "app/DesktopNotification.h"
#include "app/GbkQt.h"
#include "app/HistoryWork.h"
#include "app/SessionVault.h"
#include "autorun/AutoRun.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"

namespace app {
namespace {

// A locked keyring asks to be unlocked, and nobody may be there to do it.
constexpr int kKeyringWaitMs = 30000;

// Waits for SIGTERM and SIGINT on a thread of its own and stops the run; every other thread has
// them blocked, so neither ends the program before the run has recorded its end.
class StopSignals {
public:
    explicit StopSignals(autorun::AutoRun& run) {
        sigset_t set = Set();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        thread_ = std::thread([&run, set] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) != 0 || signal == SIGUSR2) {
                    return;
                }
                run.Stop();
            }
        });
    }

    ~StopSignals() {
        pthread_kill(thread_.native_handle(), SIGUSR2);
        thread_.join();
    }

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocked before any thread starts, so that every thread inherits the mask.
    static void BlockEarly() {
        sigset_t set = Set();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

private:
    static sigset_t Set() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR2); // ends the waiting thread
        return set;
    }

    std::thread thread_;
};

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString Joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            out << FromGbk(line);
        }
    }
    return out.join(QLatin1Char('\n'));
}

// The summary on standard output and, when a notification service listens, on the desktop.
int Finish(const autorun::AutoReport& report) {
    const QString summary = Joined(report.lines);
    Print(report.exitCode == autorun::kDone ? stdout : stderr, summary);
    const QString heading = report.exitCode == autorun::kDone ? QStringLiteral("Quorvane 自动运行结束")
                                                              : QStringLiteral("Quorvane 自动运行未能进行");
    SendDesktopNotification(heading, summary, 2000);
    return report.exitCode;
}

autorun::AutoReport Refused(int code, const QString& line) {
    autorun::AutoReport report;
    report.exitCode = code;
    report.lines.push_back(ToGbk(line));
    return report;
}

} // namespace

int RunUnattended(int argc, char** argv) {
    StopSignals::BlockEarly();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));

    // Run by a timer every day, it would send the remembered login to whatever host the user
    // manager's environment names. Said on stderr only: a desktop notification as the very first
    // D-Bus use of the process makes Qt's bus thread print warnings of its own now and then.
    if (!session::HostOverridesStayLocal()) {
        Print(stderr, QStringLiteral("自动运行拒绝进行：环境变量把主机地址改到了别的机器（%1）")
                          .arg(FromGbk(session::HostOverridesText(session::HostOverrides()))));
        return autorun::kFailed;
    }

    // Two unattended runs at once (the timer catching up while one was started by hand) would
    // apply for the same items twice.
    QLockFile lock(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                       .filePath(QStringLiteral("quorvane-auto.lock")));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return Finish(Refused(autorun::kFailed, QStringLiteral("另一个自动运行正在进行")));
    }

    AppSettings settings;
    autorun::AutoOptions options;
    options.settings = settings.Load();
    if (!settings.Problem().isEmpty()) {
        Print(stderr, QStringLiteral("quorvane: ") + settings.Problem());
    }
    const std::optional<collect::CollectPlan> plan = settings.LoadPlan();
    if (!plan || plan->Empty()) {
        return Finish(Refused(autorun::kNoPlan, QStringLiteral("没有保存的采集计划：请先在窗口中采集一次")));
    }
    options.plan = *plan;

    const KeyringState keyring = ProbeKeyring();
    if (!keyring.available) {
        return Finish(Refused(autorun::kNoSession, QStringLiteral("没有记住的登录：") + keyring.reason));
    }
    const VaultResult remembered = LoadSessionNow(kKeyringWaitMs);
    if (remembered.status == VaultResult::Status::NotFound || (remembered.ok() && remembered.cookies.empty())) {
        return Finish(
            Refused(autorun::kNoSession, QStringLiteral("没有记住的登录：请在登录窗口勾选“记住登录”后登录一次")));
    }
    if (!remembered.ok()) {
        return Finish(Refused(autorun::kNoSession, QStringLiteral("未能从密钥环读取登录：") + remembered.error));
    }
    // As the capture button does it, from the remembered store.
    RestoreCookies(http::CookieStore::Shared(), remembered.cookies);
    session::SessionCookies.Set(session::CaptureBrowserCookies(session::CookieDomain()));

    history::HistoryStore store;
    const history::OpenResult opened = store.Open(HistoryFolder());
    if (!opened.message.empty()) {
        Print(stderr, QStringLiteral("quorvane: ") + FromGbk(opened.message));
    }

    autorun::AutoReport report;
    {
        autorun::AutoRun run(&store);
        StopSignals stopSignals(run);
        report = run.Run(options);
    }
    store.Close();
    // Host variables that name this machine only (the simulator, tests): said with the summary of a
    // run that went through; a run that could not go on keeps its one line.
    if (report.exitCode == autorun::kDone && !session::HostOverrides().empty()) {
        report.lines.push_back("(" + ToGbk(QStringLiteral("主机地址由环境变量改写，都是本机：")) +
                               session::HostOverridesText(session::HostOverrides()) + ")");
    }
    const int code = Finish(report);
    session::ReleaseGlobals();
    return code;
}

} // namespace app
