#pragma once

// The program's side of the login: the login window runs in a process of its own (the browser
// engine and its helper processes live and end with it), and hands the login over through its
// standard output. This process never starts the browser engine.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "session/Handover.h"

namespace app {

class LoginProcess : public QObject {
    Q_OBJECT

public:
    explicit LoginProcess(QObject* parent = nullptr);
    // Ends the login process if it still runs.
    ~LoginProcess() override;

    // Starts `helper` with `arguments`; exactly one of the signals follows.
    void Start(const QString& helper, const QStringList& arguments);
    // 0 before it runs.
    qint64 ChildPid() const { return process_.processId(); }

signals:
    // The login's cookies are in the shared store, SessionCookies and RequestToken are set.
    void loggedIn();
    // The login process ended without handing a whole login over (its window closed, a crash, a
    // garbled message).
    void endedWithoutLogin();
    void failedToStart(const QString& reason);

private:
    void Read();
    void Finished();

    QProcess process_;
    session::HandoverReader reader_;
    bool done_ = false;
};

// Start-up: the login process; the main window once it hands the login over. When it ends without
// one the event loop ends with 0 (as closing the login window does); when it cannot start, with 1.
LoginProcess* StartLogin(const QString& helper, const QStringList& arguments);

} // namespace app
