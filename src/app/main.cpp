// Start-up: the command-line queries, the login window, the event loop until the last window is
// gone, the clean-up.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

#include "app/Addresses.h"
#include "app/HistoryWork.h"
#include "app/LoginWindow.h"
#include "app/Startup.h"
#include "session/Globals.h"

int main(int argc, char** argv) {
    // Answered before any window or browser exists, so they work without a display.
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

    app::QuietBrowserLogging(app::PrepareBrowserEnvironment(geteuid() == 0));

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setQuitOnLastWindowClosed(true);

    app::ShowLoginWindow();
    QApplication::exec();
    // The history file closes on its own thread once the main window is gone; wait for that.
    app::WaitForHistoryWork();
    session::ReleaseGlobals();
    return 0;
}
