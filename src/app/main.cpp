// Start-up: the command-line queries, the login process, the main window once the login is in,
// the event loop until the last window is gone, the clean-up. The browser engine runs only in the
// login process, so none of its memory stays with the main window.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "app/common/Addresses.h"
#include "app/common/HistoryWork.h"
#include "app/common/LoadTimePages.h"
#include "app/common/LockFolder.h"
#include "app/common/Startup.h"
#include "app/common/WindowStyle.h"
#include "app/unattended/AutoMode.h"
#include "app/window/LoginProcess.h"
#include "app/window/settings/DailyRunWidget.h"
#include "session/Globals.h"

int main(int argc, char** argv) {
    // Before anything reads the locale or starts a thread.
    app::UseUtf8Locale();
    // Before anything holds a secret; the login process and every other child inherit it.
    app::LimitCoreDumps();
    // Answered before any window exists, so they work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const app::CommandLineAnswer answer = app::AnswerCommandLine(arguments, app::ProgramDir());
    if (answer.handled) {
        std::fputs(answer.text.c_str(), stdout);
        std::fputs(answer.error.c_str(), stderr);
        return answer.exitCode;
    }
    if (arguments.contains(QLatin1String(app::kAutoOption))) {
        // It reads the remembered login before anything else. The window's process is sealed once
        // its login process hands the login over: it holds nothing secret before.
        app::SealProcess();
        try {
            return app::RunUnattended(argc, argv);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "quorvane: the unattended run failed: %s\n", failure.what());
            return 1;
        }
    }
    // A real login would go, with its cookies, to a port on this machine that may be another
    // account's: refused before any window, as the unattended run refuses.
    if (const QString mix = app::HostMixRefusal(); !mix.isEmpty()) {
        std::fputs(QStringLiteral("quorvane: 拒绝启动：%1；请把这些主机变量都设为本机，或都不设\n")
                       .arg(mix)
                       .toUtf8()
                       .constData(),
                   stderr);
        return 1;
    }
    // Host variables are for tests and demonstrations: a user who set them by accident is told.
    std::fputs(app::HostOverrideLine().c_str(), stderr);
    std::fputs(app::LockFolderOverrideLine().c_str(), stderr);
    const QString helper = app::FindLoginHelper(app::ProgramDir());
    if (helper.isEmpty()) {
        std::fputs("quorvane: the login window's program (quorvane-login) is neither beside the program nor in "
                   "its libexec folder\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    app::DressApplication();
    QApplication::setQuitOnLastWindowClosed(true);

    // The login process gets the same options (display, style, the browser's own switches).
    app::StartLogin(helper, arguments.mid(1));
    // What the program starts with is loaded by now (the platform's plugin with the application).
    app::ReleaseLoadTimePages();
    const int code = QApplication::exec();
    // The history file closes on its own thread once the main window is gone; wait for that.
    app::WaitForHistoryWork();
    // A timer being turned on or off as the window closed finishes (its commands are time-bound).
    app::WaitForDailyRunWork();
    session::ReleaseGlobals();
    return code;
}
