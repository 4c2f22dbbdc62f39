// The memory of the program's whole process tree (the program, its login process and that
// process's browser helpers, quorvane-browser) at the login page, offscreen and on an X display (an Xvfb
// of its own, 1280x1024x24), and 3 s after the main window appears, with "记住登录" off and on (the
// login then saved in a real keyring, gnome-keyring-daemon, whose process is left out of the tree,
// as is the X server), against the simulator. This benchmark plays the program's part with the
// program's own start-up (it links no browser engine either) and starts the real login process,
// driven by its test hook. Offscreen itself, on a private session bus of its own (it starts itself
// again on one). Prints resident memory (RSS, shared pages counted in every process that maps them)
// and proportional memory (PSS, each shared page split among its processes, so the tree's pages
// are counted once) and the processes of the tree. A renderer forked from a zygote carries the
// zygote's command line. Run as root the browser has no sandbox (and
// then no zygote); run as another user it keeps it, and the sealed login process's PSS cannot be
// read (its RSS can).

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "BusTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/LoadTimePages.h"
#include "app/common/SessionVault.h"
#include "app/window/LoginProcess.h"
#include "session/Globals.h"
#include "support/Processes.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using testing_support::ParentOf;

// The tree with the main window, whatever "记住登录" says.
constexpr double kGoalMb = 60.0;
// The tree at the login page on an X display, resident.
constexpr double kLoginGoalMb = 250.0;

// Left out of the tree: the keyring daemon and the X server this benchmark starts for itself.
std::set<int> excluded;

struct Process {
    int pid = 0;
    int parent = 0;
    std::string name;
    double rssMb = 0;
    double pssMb = 0;
};

// kB figure of a "Key:   123 kB" line, -1 when missing.
long FieldKb(const std::string& path, const std::string& key) {
    std::istringstream in(testing_support::ReadFileBytes(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

// What the process is: the program, or the browser process type from its command line (a
// renamed process has it all in its first argument, spaces between).
std::string NameOf(int pid) {
    const std::string line = testing_support::ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first = line.substr(0, line.find_first_of(std::string(" \0", 2)));
    first = first.substr(first.rfind('/') + 1);
    for (const char* word : {"--type=", "--no-zygote-sandbox"}) {
        const auto at = line.find(word);
        if (at != std::string::npos) {
            first += " " + line.substr(at, line.find_first_of(std::string(" \0", 2), at) - at);
        }
    }
    return first;
}

std::vector<Process> ProcessTree() {
    std::map<int, std::vector<int>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid > 0) {
                children[static_cast<int>(ParentOf(pid))].push_back(pid);
            }
        }
        closedir(proc);
    }
    std::vector<Process> tree;
    std::vector<int> pending{getpid()};
    while (!pending.empty()) {
        const int pid = pending.back();
        pending.pop_back();
        if (excluded.count(pid) != 0) {
            continue;
        }
        const std::string base = "/proc/" + std::to_string(pid);
        const long rss = FieldKb(base + "/status", "VmRSS:");
        if (rss >= 0) {
            const long pss = FieldKb(base + "/smaps_rollup", "Pss:");
            tree.push_back(
                {pid, static_cast<int>(ParentOf(pid)), NameOf(pid), rss / 1024.0, pss < 0 ? -1.0 : pss / 1024.0});
        }
        for (int child : children[pid]) {
            pending.push_back(child);
        }
    }
    return tree;
}

struct Totals {
    int processes = 0;
    double rssMb = 0;
    double pssMb = 0;
    // Processes whose PSS could not be read (a sealed login process, for another user than root).
    int unreadable = 0;
};

// The PSS total leaves out what could not be read, and says so.
std::string PssText(const Totals& totals) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MB%s", totals.pssMb,
                  totals.unreadable == 0 ? "" : " (without the processes it could not read)");
    return text;
}

Totals Print(const char* when) {
    const std::vector<Process> tree = ProcessTree();
    Totals totals;
    std::printf("%s:\n", when);
    for (const Process& p : tree) {
        char pss[32] = "unreadable";
        if (p.pssMb >= 0) {
            std::snprintf(pss, sizeof pss, "%7.1f MB", p.pssMb);
            totals.pssMb += p.pssMb;
        } else {
            ++totals.unreadable;
        }
        std::printf("  %7d (of %7d)  RSS %7.1f MB  PSS %10s  %s\n", p.pid, p.parent, p.rssMb, pss, p.name.c_str());
        totals.rssMb += p.rssMb;
    }
    totals.processes = static_cast<int>(tree.size());
    std::printf("  total: %d processes, RSS %.1f MB, PSS %s\n", totals.processes, totals.rssMb,
                PssText(totals).c_str());
    std::fflush(stdout);
    return totals;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void Settle(int ms) {
    WaitFor([] { return false; }, ms);
}

QWidget* VisibleTopLevel(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// The keyring's answer, waited for without an event loop of its own: the killed login process of
// the first measurement has asked the application to exit, and a nested loop would end at once.
app::VaultResult Ask(const std::function<void(app::VaultDone)>& start) {
    auto answer = std::make_shared<std::optional<app::VaultResult>>();
    start([answer](const app::VaultResult& result) { *answer = result; });
    WaitFor([answer] { return answer->has_value(); }, 30000);
    return answer->value_or(app::VaultResult{app::VaultResult::Status::Failed, QStringLiteral("no answer"), {}});
}

// An X server of its own on a free display (it names it on its standard output once it accepts
// clients); not started when there is no Xvfb.
class XServer {
public:
    XServer() {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QDeadlineTimer deadline(30000);
        while (!process_.canReadLine() && process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process_.waitForReadyRead(100);
        }
        const QByteArray number = process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
        if (!number.isEmpty()) {
            display_ = ":" + number.toStdString();
        }
    }
    ~XServer() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when it did not start.
    const std::string& Display() const { return display_; }
    int Pid() const { return static_cast<int>(process_.processId()); }

private:
    QProcess process_;
    std::string display_;
};

// The login process as the user sees it, its page loaded (from the simulator, at once) well before
// the 3 s after its request are up. Then it is ended, as a crash would.
Totals MeasureLoginPage(const testing_support::Simulator& platform, const char* when) {
    unsetenv("QUORVANE_TEST_AUTOLOGIN");
    const std::size_t before = platform.RequestsTo("/member/login.jhtml").size();
    app::LoginProcess* login = app::StartLogin(QStringLiteral(QUORVANE_LOGIN_HELPER), {});
    // As the program does once it has started its login process.
    app::ReleaseLoadTimePages();
    if (!WaitFor([&] { return platform.RequestsTo("/member/login.jhtml").size() > before; }, 60000)) {
        std::fprintf(stderr, "the login page was not asked for\n");
        std::exit(1);
    }
    Settle(3000);
    const Totals totals = Print(when);
    ::kill(static_cast<pid_t>(login->ChildPid()), SIGKILL);
    WaitFor([] { return ProcessTree().size() == 1; }, 20000);
    delete login;
    return totals;
}

// One whole start-up with the box as given: the hook presses the capture button once the page has
// loaded; the tree is measured 3 s after the main window appears. Everything is ended afterwards.
Totals MeasureStartUp(bool remember) {
    {
        QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        app::SetRememberLogin(file, remember);
    }
    setenv("QUORVANE_TEST_AUTOLOGIN", "capture", 1);
    app::LoginProcess* login = app::StartLogin(QStringLiteral(QUORVANE_LOGIN_HELPER), {});
    if (!WaitFor([] { return VisibleTopLevel(QStringLiteral("MainWindow")) != nullptr; }, 60000)) {
        std::fprintf(stderr, "the main window did not appear\n");
        std::exit(1);
    }
    Settle(3000);
    const Totals totals = Print(remember ? "remember-login on: main window shown, 3 s after it appeared"
                                         : "remember-login off: main window shown, 3 s after it appeared");
    const qint64 child = login->ChildPid();
    std::printf("  login process %s\n",
                child == 0 || ParentOf(static_cast<int>(child)) != getpid() ? "ended" : "STILL RUNS");
    if (remember) {
        const app::VaultResult saved = Ask([](app::VaultDone done) { app::LoadSession(std::move(done), 10000); });
        std::printf("  login in the keyring: %s\n", saved.ok() && !saved.cookies.empty()
                                                        ? "yes"
                                                        : qPrintable(QStringLiteral("NO (") + saved.error + ")"));
        Ask([](app::VaultDone done) { app::DeleteSession(std::move(done), 10000); });
    }
    std::fflush(stdout);
    // Deleted, not closed: closing the main window opens the usage page in a browser.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->deleteLater();
    }
    Settle(500);
    delete login;
    WaitFor([] { return ProcessTree().size() == 1; }, 20000);
    session::ReleaseGlobals();
    return totals;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QUORVANE_PRIVATE_BUS") == nullptr) {
        // Never the user's own bus and keyring.
        execl("/bin/sh", "sh", QUORVANE_PRIVATE_BUS_SCRIPT, argv[0], static_cast<char*>(nullptr));
        std::perror("bench_app_memory: could not start on a private bus");
        return 1;
    }
    testing_support::Simulator platform;
    platform.ExportEnvironment();
    // The history file goes to a temporary folder, never into the real home.
    testing_support::TempFolder data;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    bus_testing::KeyringDaemon keyring;
    const QString problem = keyring.Start();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    excluded.insert(static_cast<int>(keyring.Pid()));
    std::printf("browser sandbox: %s\n", geteuid() == 0 ? "off (run as root)" : "on");

    const Totals atLogin = MeasureLoginPage(platform, "login page shown offscreen, 3 s after it was asked for");
    // The same on an X display: the login process alone goes there, as the program's window would.
    std::optional<Totals> atLoginOnX;
    {
        XServer x;
        if (x.Display().empty()) {
            std::printf("login page on an X display: not measured, Xvfb did not start\n");
        } else {
            excluded.insert(x.Pid());
            const QByteArray platformBefore = qgetenv("QT_QPA_PLATFORM");
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", x.Display().c_str(), 1);
            atLoginOnX =
                MeasureLoginPage(platform, "login page shown on an X display (Xvfb), 3 s after it was asked for");
            setenv("QT_QPA_PLATFORM", platformBefore.constData(), 1);
            unsetenv("DISPLAY");
        }
    }

    const Totals off = MeasureStartUp(false);
    const Totals on = MeasureStartUp(true);

    QFile maps(QStringLiteral("/proc/self/maps"));
    const bool engineLoaded = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
    std::printf("browser engine loaded in the program's process: %s\n", engineLoaded ? "yes" : "no");
    std::printf("processes: %d at the login page offscreen, %s on X, %d with the main window (remember-login off), "
                "%d (on)\n",
                atLogin.processes, atLoginOnX ? std::to_string(atLoginOnX->processes).c_str() : "(not measured)",
                off.processes, on.processes);
    if (atLoginOnX) {
        std::printf("tree RSS at the login page: %.1f MB offscreen, %.1f MB on X (goal on X <= %.0f MB): %s\n",
                    atLogin.rssMb, atLoginOnX->rssMb, kLoginGoalMb,
                    atLoginOnX->rssMb <= kLoginGoalMb ? "met" : "NOT met");
        std::printf("tree PSS at the login page: %s offscreen, %s on X\n", PssText(atLogin).c_str(),
                    PssText(*atLoginOnX).c_str());
    } else {
        std::printf("tree RSS at the login page: %.1f MB offscreen, not measured on X (goal on X <= %.0f MB): "
                    "NOT known\n",
                    atLogin.rssMb, kLoginGoalMb);
        std::printf("tree PSS at the login page: %s offscreen\n", PssText(atLogin).c_str());
    }
    for (const auto& [name, pick] : {std::pair{"RSS", &Totals::rssMb}, std::pair{"PSS", &Totals::pssMb}}) {
        const double offMb = off.*pick;
        const double onMb = on.*pick;
        std::printf("tree %s with the main window: %.1f MB (remember-login off), %.1f MB (on) (goal <= %.0f MB): %s\n",
                    name, offMb, onMb, kGoalMb, offMb <= kGoalMb && onMb <= kGoalMb ? "met" : "NOT met");
    }
    keyring.Stop();
    return 0;
}
