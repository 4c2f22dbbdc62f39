// How the windows answer while the keyring does not: a Secret Service that owns its bus name and
// never replies, on a private session bus. A 2 ms heartbeat on the GUI thread gives the longest
// gap between two beats (the longest stall) while
//  - the login window starts with "记住登录" on, probes the bus, asks the keyring for the
//    remembered login and, at the deadline, opens the page without it and says why;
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
#include "app/AppSettings.h"
#include "app/LoginWindow.h"
#include "app/SessionVault.h"
#include "app/SettingsDialog.h"
#include "app/Startup.h"
#include "support/Simulator.h"

namespace {

constexpr int kBeatMs = 2;
constexpr double kGoalMs = 16.0;

class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ != 0) {
                longest_ = std::max(longest_, now - last_);
            }
            last_ = now;
            ++beats_;
        });
    }
    void Start() {
        longest_ = 0;
        last_ = 0;
        beats_ = 0;
        clock_.start();
        timer_.start(kBeatMs);
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return longest_ / 1e6; }
    long Beats() const { return beats_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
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
    {
        QSettings settings(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        app::SetRememberLogin(settings, true);
    }
    Heartbeat heartbeat;
    bool ok = true;

    std::printf("a Secret Service that never answers; %d ms heartbeat on the GUI thread, goal: no gap over %.0f ms\n",
                kBeatMs, kGoalMs);

    // The login window with the option on.
    QElapsedTimer clock;
    clock.start();
    app::LoginWindow* login = app::ShowLoginWindow();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    auto* note = login->findChild<QLabel*>(QStringLiteral("remember_note"));
    bool pageStarted = false;
    QObject::connect(login->Browser()->page(), &QWebEnginePage::loadStarted, [&] { pageStarted = true; });
    heartbeat.Start();
    const bool answered = Pump([&] { return pageStarted; }, app::kKeyringDeadlineMs + 5000);
    heartbeat.Stop();
    const double pageMs = clock.nsecsElapsed() / 1e6;
    std::printf("login window, \"记住登录\" on\n");
    std::printf("  window and browser built in %.1f ms (before the first heartbeat; no D-Bus call in it)\n", shownMs);
    std::printf("  page started without the remembered login after %.2f s (deadline %.0f s): %s\n", pageMs / 1000.0,
                app::kKeyringDeadlineMs / 1000.0, answered ? "yes" : "NO");
    std::printf("  the window says: %s\n", note && note->isVisible() ? note->text().toUtf8().constData() : "(nothing)");
    std::printf("  calls the silent keyring took: %d\n", silent.Swallowed());
    std::printf("  heartbeats %ld, longest GUI-thread stall while waiting: %.1f ms\n", heartbeat.Beats(),
                heartbeat.LongestMs());
    ok = ok && answered && note && note->isVisible() && heartbeat.LongestMs() <= kGoalMs;
    login->close();

    // The settings dialog's page of the remembered login: built, then its probe answered.
    {
        clock.restart();
        app::SettingsDialog dialog(collect::RunSettings{}, true, {});
        const double builtMs = clock.nsecsElapsed() / 1e6;
        auto* remember = dialog.findChild<QCheckBox*>(QStringLiteral("remember_login"));
        heartbeat.Start();
        const bool probed = Pump([&] { return remember->isEnabled(); }, 3 * app::kKeyringCallMs + 1000);
        heartbeat.Stop();
        std::printf("settings dialog\n");
        std::printf("  built in %.1f ms (no D-Bus call in it)\n", builtMs);
        std::printf("  probe answered after %.1f ms: %s\n", clock.nsecsElapsed() / 1e6, probed ? "yes" : "NO");
        std::printf("  heartbeats %ld, longest GUI-thread stall while probing: %.1f ms\n", heartbeat.Beats(),
                    heartbeat.LongestMs());
        ok = ok && probed && heartbeat.LongestMs() <= kGoalMs;
    }

    std::printf("%s\n", ok ? "figures met" : "FIGURES NOT MET");
    return ok ? 0 : 1;
}
