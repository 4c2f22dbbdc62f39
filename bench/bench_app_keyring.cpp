// How the windows answer while the keyring does not: a Secret Service that owns its bus name and
// never replies, on a private session bus. A 2 ms heartbeat on the GUI thread gives the longest
// gap between two beats, and that gap less the time the thread waited for a CPU in it (the stall
// the program itself causes, whatever else the machine runs), while
//  - the login window's keyring work runs: the probe of the bus, then the read of the remembered
//    login, given up at the deadline (the same calls, without the browser, whose own start-up
//    work on the GUI thread would hide them);
//  - the login window itself starts with "记住登录" on and, at the deadline, opens the page
//    without the remembered login and says why; beside it the same window with the option off,
//    where the keyring is only probed, as the browser's own share;
//  - the settings dialog's page of the remembered login probes the bus.
// Offscreen. Started without the private bus, it starts itself again on one.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

#include "SilentSecrets.h"
#include "app/common/AppSettings.h"
#include "app/common/SessionVault.h"
#include "app/common/Startup.h"
#include "app/login/LoginWindow.h"
#include "app/window/settings/SettingsDialog.h"
#include "support/Simulator.h"

namespace {

constexpr int kBeatMs = 2;
constexpr double kGoalMs = 16.0;

// Nanoseconds this thread has spent runnable but waiting for a CPU (the kernel's run delay). On
// a loaded machine a gap between two beats is mostly that; what is left is the thread's own stall.
qint64 RunDelay() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%llu %llu", &running, &waiting) != 2) {
            waiting = 0;
        }
        std::fclose(file);
    }
    return static_cast<qint64>(waiting);
}

class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 delay = RunDelay();
            if (beats_ > 0) {
                longest_ = std::max(longest_, now - last_);
                longestOwn_ = std::max(longestOwn_, (now - last_) - (delay - lastDelay_));
            }
            last_ = now;
            lastDelay_ = delay;
            ++beats_;
        });
    }
    void Start() {
        longest_ = 0;
        longestOwn_ = 0;
        beats_ = 0;
        clock_.start();
        timer_.start(kBeatMs);
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return longest_ / 1e6; }
    // The longest gap less the time the thread waited for a CPU in it.
    double LongestOwnMs() const { return longestOwn_ / 1e6; }
    long Beats() const { return beats_; }
    void Print(const char* what) const {
        std::printf("  heartbeats %ld; longest gap %s: %.1f ms, less the wait for a CPU: %.1f ms\n", beats_, what,
                    LongestMs(), LongestOwnMs());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastDelay_ = 0;
    qint64 longest_ = 0;
    qint64 longestOwn_ = 0;
    long beats_ = 0;
};

bool Pump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QUORVANE_PRIVATE_BUS") == nullptr) {
        // Never the user's own bus and keyring.
        execl("/bin/sh", "sh", QUORVANE_PRIVATE_BUS_SCRIPT, argv[0], static_cast<char*>(nullptr));
        std::perror("bench_app_keyring: could not start on a private bus");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --disable-component-update", 0);
    app::QuietBrowserLogging(app::PrepareBrowserEnvironment(geteuid() == 0));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    testing_support::Simulator sim;
    sim.ExportEnvironment();
    bus_testing::SilentSecrets silent;
    if (!silent.Registered()) {
        std::fputs("bench_app_keyring: the silent Secret Service could not take its name\n", stderr);
        return 1;
    }
    Heartbeat heartbeat;
    bool ok = true;

    std::printf("a Secret Service that never answers; %d ms heartbeat on the GUI thread; goal: no stall over %.0f ms "
                "(the longest gap less the thread's wait for a CPU)\n",
                kBeatMs, kGoalMs);

    // Nothing running: what the machine alone does to the beats.
    heartbeat.Start();
    Pump([] { return false; }, 2000);
    heartbeat.Stop();
    std::printf("idle, for comparison\n");
    heartbeat.Print("idle");

    // The keyring work alone, as the login window does it.
    {
        bool probed = false;
        bool ended = false;
        app::VaultResult result;
        QObject context;
        QElapsedTimer clock;
        clock.start();
        heartbeat.Start();
        app::ProbeKeyringAsync(&context, [&](const app::KeyringState& keyring) {
            probed = keyring.available;
            app::LoadSession(
                [&](const app::VaultResult& r) {
                    result = r;
                    ended = true;
                },
                app::kKeyringDeadlineMs);
        });
        const bool answered = Pump([&] { return ended; }, app::kKeyringDeadlineMs + 5000);
        heartbeat.Stop();
        std::printf("the login window's keyring work (probe, then the read with its deadline)\n");
        std::printf("  probe: keyring %s; read given up after %.2f s: %s\n", probed ? "on the bus" : "NOT FOUND",
                    clock.elapsed() / 1000.0, answered ? result.error.toUtf8().constData() : "NO ANSWER");
        heartbeat.Print("while waiting");
        ok = ok && probed && answered && heartbeat.LongestOwnMs() <= kGoalMs;
    }

    // The login window, first with the option off (the browser's own share), then on.
    for (const bool remember : {false, true}) {
        {
            QSettings settings(app::AppSettings::DefaultPath(), QSettings::IniFormat);
            app::SetRememberLogin(settings, remember);
        }
        QElapsedTimer clock;
        clock.start();
        app::LoginWindow* login = app::ShowLoginWindow();
        const double shownMs = clock.nsecsElapsed() / 1e6;
        auto* note = login->findChild<QLabel*>(QStringLiteral("remember_note"));
        bool loaded = false;
        QObject::connect(login->Browser()->page(), &QWebEnginePage::loadFinished, [&] { loaded = true; });
        heartbeat.Start();
        const bool answered = Pump([&] { return loaded; }, app::kKeyringDeadlineMs + 10000);
        heartbeat.Stop();
        std::printf("login window, remember-login box %s\n", remember ? "on" : "off");
        std::printf("  window and browser built in %.1f ms (before the first heartbeat; no D-Bus call in it)\n",
                    shownMs);
        std::printf("  page loaded after %.2f s: %s\n", clock.elapsed() / 1000.0, answered ? "yes" : "NO");
        if (remember) {
            std::printf("  the window says: %s\n",
                        note && note->isVisible() ? note->text().toUtf8().constData() : "(nothing)");
            ok = ok && answered && note && note->isVisible();
        }
        heartbeat.Print("(browser start-up included)");
        login->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("  calls the silent keyring took: %d\n", silent.Swallowed());

    // The settings dialog's page of the remembered login: built, then its probe answered.
    {
        QElapsedTimer clock;
        clock.start();
        app::SettingsDialog dialog(collect::RunSettings{}, true, {});
        const double builtMs = clock.nsecsElapsed() / 1e6;
        auto* remember = dialog.findChild<QCheckBox*>(QStringLiteral("remember_login"));
        heartbeat.Start();
        const bool probed = Pump([&] { return remember->isEnabled(); }, 3 * app::kKeyringCallMs + 1000);
        heartbeat.Stop();
        std::printf("settings dialog\n");
        std::printf("  built in %.1f ms (no D-Bus call in it)\n", builtMs);
        std::printf("  probe answered after %.1f ms: %s\n", clock.nsecsElapsed() / 1e6, probed ? "yes" : "NO");
        heartbeat.Print("while probing");
        ok = ok && probed && heartbeat.LongestOwnMs() <= kGoalMs;
    }

    std::printf("%s\n", ok ? "figures met" : "FIGURES NOT MET");
    return ok ? 0 : 1;
}
