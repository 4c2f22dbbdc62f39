/*
 * Gives widget tests helpers that point the program's hosts at loopback port 1, pump the Qt event
 * loop until a condition holds or a deadline passes, find and tear down top-level windows with the
 * session globals and shared cookie store, open the login window and wait for its page, and record
 * URLs given to QDesktopServices.
 */
#include "AppTesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSignalSpy>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>

#include "app/login/LoginWindow.h"
#include "app/window/MainWindow.h"
#include "http/CookieStore.h"
#include "session/Globals.h"

namespace testing_support {

void PointHostsAtClosedPorts() {
    for (const char* variable :
         {"QUORVANE_TRIAL_HOST", "QUORVANE_LOGIN_HOST", "QUORVANE_TOKEN_HOST", "QUORVANE_MOBILE_DETAIL_HOST"}) {
        // The last argument 1 overwrites any earlier value, so a test that wants a real host must
        // set it after this call.
        setenv(variable, "127.0.0.1:1", 1);
    }
    setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
    unsetenv("QUORVANE_LOGIN_URL");
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round handles events for at most 20 ms, then sleeps 2 ms so an idle wait does not
        // spin; the deadline is checked only between rounds, so a false return can come some
        // milliseconds after timeoutMs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void RunDeferredDeletes() {
    // deleteLater only posts DeferredDelete events, and processEvents alone does not deliver them
    // here, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString ShownToolTip(const QVariant& tip) {
    const QString text = tip.toString();
    QTextDocument document;
    // The same rich-text test QToolTip uses; the document strips tags and decodes entities, so
    // "<b>a&amp;b</b>" gives "a&b".
    if (Qt::mightBeRichText(text)) {
        document.setHtml(text);
    } else {
        document.setPlainText(text);
    }
    return document.toPlainText();
}

QWidget* TopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows with the name are skipped; the first visible match wins.
        if (widget->objectName() == objectName && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

void CloseAllWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->deleteLater();
    }
    RunDeferredDeletes();
    // Runs after the deferred deletions, so the windows are destroyed before the globals and
    // cookies are emptied.
    session::ReleaseGlobals();
    http::CookieStore::Shared().Clear();
}

app::LoginWindow* OpenLoginWindow(int timeoutMs) {
    app::LoginWindow* login = app::ShowLoginWindow();
    // In one process the login goes straight to a main window, as the program opens one when its
    // login process hands the login over.
    login->SetHandOver([] { app::OpenMainWindow(); });
    QSignalSpy loaded(login->Browser()->page(), &QWebEnginePage::loadFinished);
    // The spy's first recorded argument is loadFinished's ok flag; a failed load counts the same
    // as a timeout.
    if (!loaded.wait(timeoutMs) || !loaded.first().first().toBool()) {
        return nullptr;
    }
    return login;
}

bool RunEventLoopUntilLastWindowCloses(const std::function<void()>& first, int timeoutMs) {
    bool stoppedFromOutside = false;
    // The zero-delay timer fires only once exec below starts the loop.
    QTimer::singleShot(0, first);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stoppedFromOutside = true;
        QApplication::quit();
    });
    guard.start(timeoutMs);
    QApplication::exec();
    // True only when something other than the guard, such as the last window closing, ended exec.
    return !stoppedFromOutside;
}

UrlRecorder::UrlRecorder(std::vector<QString> schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) {
        // QDesktopServices::openUrl then calls the slot named "Open" for this scheme instead of
        // the system handler.
        QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
}

UrlRecorder::~UrlRecorder() {
    for (const QString& scheme : schemes_) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void UrlRecorder::Open(const QUrl& url) {
    opened.push_back(url);
}

} // namespace testing_support
