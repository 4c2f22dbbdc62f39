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
    // The login's cookies are in the shared store, SessionCookies and RequestToken are set. This
    // process reads nothing more from the login process from then on.
    void loggedIn();
    // The login process ended without a word, as it does when the user closes its window.
    void endedWithoutLogin();
    // It handed over a broken message (it is ended then), or crashed, was killed or failed;
    // `why` says which, in one line.
    void failed(const QString& why);
    void failedToStart(const QString& reason);

private:
    void Read();
    void Finished(int exitCode, QProcess::ExitStatus status);
    void StopReading();

    QProcess process_;
    session::HandoverReader reader_;
    bool received_ = false; // any byte of a message
    bool done_ = false;
};

// Start-up: the login process; the main window once it hands the login over. When its window is
// closed without a login the event loop ends with 0; when the login process cannot start, fails,
// crashes, is killed or hands over a broken message, with 1 and a line on standard error.
LoginProcess* StartLogin(const QString& helper, const QStringList& arguments);

} // namespace app
