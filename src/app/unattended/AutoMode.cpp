#include "app/unattended/AutoMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/common/Addresses.h"
#include "app/common/AppSettings.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/common/LockFolder.h"
#include "app/common/SessionVault.h"
#include "app/unattended/DesktopNotification.h"
#include "apply/ApplyLock.h"
#include "autorun/AutoRun.h"
#include "autorun/StopSignals.h"
#include "history/Schema.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"
#include "text/Encoding.h"

namespace app {
namespace {

// A locked keyring asks to be unlocked, and nobody may be there to do it.
constexpr int kKeyringWaitMs = 30000;

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Titles and the platform's messages come from the network: no control character of theirs reaches
// the terminal (ESC would start a sequence of the sender's choosing, OSC 52 the clipboard).
QString Joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            out << FromGbk(text::ReplaceControls(line));
        }
    }
    return out.join(QLatin1Char('\n'));
}

// A preview (--dry-run) is read where it was started: no notification.
bool preview = false;

// The summary on standard output and, when a notification service listens, on the desktop.
int Finish(const autorun::AutoReport& report) {
    const QString summary = Joined(report.lines);
    Print(report.exitCode == autorun::kDone ? stdout : stderr, summary);
    if (preview) {
        return report.exitCode;
    }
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

std::chrono::milliseconds ApplyLockWait() {
    const char* text = std::getenv(kApplyWaitVariable);
    if (text == nullptr || *text == '\0') {
        return autorun::kApplyLockWait;
    }
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(autorun::kApplyLockWait).count();
    if (*end != '\0' || seconds < 0 || seconds > bound) {
        return autorun::kApplyLockWait;
    }
    return std::chrono::seconds(seconds);
}

} // namespace

int RunUnattended(int argc, char** argv) {
    autorun::StopSignals::BlockEarly();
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
    // A real host beside local ones would send a real login to a port here, as in the window.
    if (const QString mix = HostMixRefusal(); !mix.isEmpty()) {
        Print(stderr, QStringLiteral("自动运行拒绝进行：") + mix);
        return autorun::kFailed;
    }
    // Hosts on this machine only (the simulator, tests): said first on stderr, as the window's
    // program says it, so that the summary on stdout stays the run's own.
    std::fputs(HostOverrideLine().c_str(), stderr);
    std::fputs(LockFolderOverrideLine().c_str(), stderr);
    std::fflush(stderr);

    bool dryRun = false;
    for (int i = 1; i < argc; ++i) {
        dryRun = dryRun || QByteArray(argv[i]) == kDryRunOption;
    }
    preview = dryRun;

    // Two unattended runs at once (the timer catching up while one was started by hand) would
    // apply for the same items twice. The lock a run holds from start to end also tells an open
    // window that one is going on; a preview is none and takes no lock.
    std::string lockFolder;
    std::unique_ptr<apply::FileLock> running;
    if (!dryRun) {
        lockFolder = LockFolder();
        if (lockFolder.empty()) {
            return Finish(Refused(autorun::kFailed, QStringLiteral("自动运行未能进行：") + NoLockFolderText()));
        }
        const std::string path = lockFolder + "/" + apply::kAutoRunLockName;
        // A window's look at the lock holds it for a moment only: tried for a little while.
        apply::FileProblem problem = apply::FileProblem::kNone;
        running = apply::FileLock::Take(path, std::chrono::seconds(2), {}, &problem);
        if (!running) {
            return Finish(
                Refused(autorun::kFailed, problem == apply::FileProblem::kBusy
                                              ? QStringLiteral("另一个自动运行正在进行")
                                              : QStringLiteral("自动运行未能进行：") + LockProblemText(path, problem)));
        }
    }

    AppSettings settings;
    autorun::AutoOptions options;
    options.settings = settings.Load();
    if (!settings.Problem().isEmpty()) {
        Print(stderr, QStringLiteral("quorvane: ") + settings.Problem());
    }
    if (const QStringList fellBack = settings.BadKeys(); !fellBack.isEmpty()) {
        Print(stderr,
              QStringLiteral("quorvane: 设置中这些值无法使用，按默认值：") + fellBack.join(QStringLiteral(", ")));
        // Asked-for pacing or a guard must not silently become full speed or no guard.
        for (const QString& key : fellBack) {
            if (key.startsWith(QLatin1String("pacing/")) || key.startsWith(QLatin1String("guard/"))) {
                return Finish(Refused(autorun::kFailed, QStringLiteral("设置中的间隔或停止条件无法使用：") + key));
            }
        }
    }
    const std::optional<collect::CollectPlan> plan = settings.LoadPlan();
    if (!plan || plan->Empty()) {
        return Finish(Refused(autorun::kNoPlan, QStringLiteral("没有保存的采集计划：请先在窗口中采集一次")));
    }
    options.plan = *plan;

    // With "记住登录" off nothing is read from the keyring, whatever it still holds.
    {
        const QSettings file(settings.FilePath(), QSettings::IniFormat);
        if (!RememberLogin(file)) {
            return Finish(
                Refused(autorun::kNoSession,
                        QStringLiteral("没有记住的登录：“记住登录”没有勾选（在登录窗口或“设置…”的“登录与定时”页）")));
        }
    }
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
    // A preview only reads the history, as it is: it makes none where there is none, and changes
    // no byte of one that is there (a file it cannot read so is said and left out).
    const QString historyFile =
        QDir(QString::fromStdString(HistoryFolder())).filePath(QString::fromLatin1(history::schema::kFileName));
    if (!dryRun || QFileInfo::exists(historyFile) || QFileInfo(historyFile).isSymLink()) {
        const history::OpenResult opened = dryRun ? store.OpenToRead(HistoryFolder()) : store.Open(HistoryFolder());
        if (!opened.message.empty()) {
            Print(stderr, QStringLiteral("quorvane: ") + FromGbk(opened.message));
        }
    }

    autorun::AutoReport report;
    {
        autorun::AutoRun run(&store);
        run.SetDryRun(dryRun);
        if (!lockFolder.empty()) {
            run.SetApplyLock(lockFolder + "/" + apply::kApplyLockName, ApplyLockWait());
        }
        autorun::StopSignals stopSignals([&run] { run.Stop(); });
        report = run.Run(options);
    }
    store.Close();
    const int code = Finish(report);
    session::ReleaseGlobals();
    return code;
}

} // namespace app
