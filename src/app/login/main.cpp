// The login process: the login window and its browser, started by the program. Once the capture
// and the token are done it writes the login to the program through its standard output (a pipe)
// and ends; the browser engine and its helper processes end with it.

#include <QApplication>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/Addresses.h"
#include "app/common/LoadTimePages.h"
#include "app/common/Startup.h"
#include "app/common/WindowStyle.h"
#include "app/login/DisplayGl.h"
#include "app/login/LoginWindow.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "session/Handover.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// True when this process was started by the program whose id it was given, and will die with it.
bool TiedToTheProgram() {
    // Set before the check, so that a program that dies in between is seen as gone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        return false;
    }
    const char* parent = std::getenv("QUORVANE_LOGIN_PARENT");
    if (parent == nullptr || std::strtol(parent, nullptr, 10) != getppid()) {
        return false;
    }
    unsetenv("QUORVANE_LOGIN_PARENT");
    // The login is written only into a pipe, never into a terminal or a file.
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode);
}

// Tests drive the window through QUORVANE_TEST_AUTOLOGIN: "capture" presses the capture button
// once the page has loaded, "close" closes the window then.
void FollowTestHook(app::LoginWindow* login) {
    const QByteArray hook = qgetenv("QUORVANE_TEST_AUTOLOGIN");
    if (hook != "capture" && hook != "close") {
        return;
    }
    QObject::connect(
        login->Browser()->page(), &QWebEnginePage::loadFinished, login,
        [login, hook] {
            if (hook == "capture") {
                login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie"))->click();
            } else {
                login->close();
            }
        },
        Qt::SingleShotConnection);
}

} // namespace

int main(int argc, char** argv) {
    // The program has set a UTF-8 locale for it already; said again for a start by other means.
    app::UseUtf8Locale();
    // Inherited from the program already; said again for a start by other means.
    app::LimitCoreDumps();
    if (!TiedToTheProgram()) {
        std::fputs("quorvane-login: the login window of quorvane, started by quorvane only\n", stderr);
        return 2;
    }
    // The login goes through a descriptor of its own; anything else printed goes to stderr, and
    // the browser's helper processes do not inherit the pipe.
    const int handOver = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (handOver < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return 2;
    }

    // Before the browser's default flags are set: the user's own flags keep OpenGL as it is.
    app::DrawWithoutSoftwareGl();
    app::QuietBrowserLogging(app::PrepareBrowserEnvironment(geteuid() == 0, app::FindBrowserHelper(app::ProgramDir())));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    app::DressApplication();
    QApplication::setQuitOnLastWindowClosed(true);

    app::LoginWindow* login = app::ShowLoginWindow();
    // Every library the window and its browser start with is loaded by now: their relocation
    // tables are not read again (over 10 MB resident in the engine's library alone). Once more
    // when the first page has loaded, for the libraries loaded on the way. The browser's helper
    // processes release theirs themselves (quorvane-browser).
    app::ReleaseLoadTimePages();
    QObject::connect(
        login->Browser()->page(), &QWebEnginePage::loadFinished, login, [] { app::ReleaseLoadTimePages(); },
        Qt::SingleShotConnection);
    // The browser has started its zygotes (which fork every renderer and helper) by now; their
    // sandbox sets up its user namespaces through this process's /proc files, which a sealed
    // process no longer owns. Sealed before the event loop runs: the remembered login, the
    // password, the cookies and the token all come later.
    app::SealProcess();
    login->SetHandOver([handOver] {
        const std::string message = session::EncodeHandover(session::CollectHandover(http::CookieStore::Shared()));
        // A program that stopped reading has ended or given up; this process ends either way.
        WriteAll(handOver, message);
        close(handOver);
    });
    // Its job done, with the box 记住登录 ticked or not, the process ends and its browser with it.
    QObject::connect(login, &app::LoginWindow::finished, &application, &QCoreApplication::quit);
    FollowTestHook(login);
    QApplication::exec();
    session::ReleaseGlobals();
    return 0;
}
