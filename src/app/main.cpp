// Start-up: the login window, the event loop until the last window is gone, the clean-up.

#include <QApplication>
#include <cstdio>
#include <unistd.h>

#include "app/LoginWindow.h"
#include "session/Globals.h"

int main(int argc, char** argv) {
    // Chromium refuses to run its sandbox as root; say once that it runs without it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("quorvane: running as root, the embedded browser runs without its sandbox\n", stderr);
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update");
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setQuitOnLastWindowClosed(true);

    app::ShowLoginWindow();
    QApplication::exec();
    session::ReleaseGlobals();
    return 0;
}
