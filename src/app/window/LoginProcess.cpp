#include "app/window/LoginProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/common/Startup.h"
#include "app/window/MainWindow.h"
#include "http/CookieStore.h"

namespace app {

namespace {

// Read in pieces so that a flood is judged (and broken off) before it is all held.
constexpr qint64 kReadPiece = 64 * 1024;

// Run once the event loop runs: a failure may be known before it starts.
void EndEventLoop(int code) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

// How a process ended by `signal` went: a fault of its own, or a signal from outside.
QString SignalEnding(int signal) {
    const char* name = sigabbrev_np(signal);
    const QString which =
        QStringLiteral("signal %1%2").arg(signal).arg(name ? QStringLiteral(", SIG") + name : QString());
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        return QStringLiteral("crashed (%1)").arg(which);
    default:
        return QStringLiteral("was killed (%1)").arg(which);
    }
}

} // namespace

LoginProcess::LoginProcess(QObject* parent) : QObject(parent) {
    // Its standard error is the program's; its standard output carries only the login.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this, &LoginProcess::Read);
    connect(&process_, &QProcess::finished, this, &LoginProcess::Finished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !done_) {
            done_ = true;
            emit failedToStart(process_.errorString());
        }
    });
}

LoginProcess::~LoginProcess() {
    disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

void LoginProcess::Start(const QString& helper, const QStringList& arguments) {
    // The login process checks that it was started by this process, and dies with it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_LOGIN_PARENT"), QString::number(getpid()));
    process_.setProcessEnvironment(environment);
    process_.start(helper, arguments, QIODevice::ReadOnly);
}

// What arrives later is dropped as it comes, so a login process that keeps writing costs nothing.
void LoginProcess::StopReading() {
    process_.closeReadChannel(QProcess::StandardOutput);
}

void LoginProcess::Read() {
    while (!done_ && process_.bytesAvailable() > 0) {
        const QByteArray piece = process_.read(kReadPiece);
        received_ = received_ || !piece.isEmpty();
        switch (reader_.Feed(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())))) {
        case session::HandoverReader::State::Reading:
            break;
        case session::HandoverReader::State::Complete:
            done_ = true;
            StopReading();
            // From here on this process holds the login.
            SealProcess();
            session::ImportHandover(reader_.Handover(), http::CookieStore::Shared());
            emit loggedIn();
            return;
        case session::HandoverReader::State::Broken:
            done_ = true;
            StopReading();
            process_.kill();
            emit failed(QStringLiteral("the login window handed over a broken login"));
            return;
        }
    }
}

void LoginProcess::Finished(int exitCode, QProcess::ExitStatus status) {
    // What it wrote just before it ended may not have been read yet.
    Read();
    if (done_) {
        return;
    }
    done_ = true;
    if (status == QProcess::CrashExit) {
        // The signal that ended it.
        emit failed(QStringLiteral("the login window %1").arg(SignalEnding(exitCode)));
    } else if (exitCode != 0) {
        emit failed(QStringLiteral("the login window failed (exit code %1)").arg(exitCode));
    } else if (received_) {
        emit failed(QStringLiteral("the login window ended in the middle of handing over the login"));
    } else {
        emit endedWithoutLogin();
    }
}

LoginProcess* StartLogin(const QString& helper, const QStringList& arguments) {
    auto* login = new LoginProcess(QCoreApplication::instance());
    QObject::connect(login, &LoginProcess::loggedIn, login, [] { OpenMainWindow(); });
    QObject::connect(login, &LoginProcess::endedWithoutLogin, login, [] { EndEventLoop(0); });
    QObject::connect(login, &LoginProcess::failed, login, [](const QString& why) {
        std::fprintf(stderr, "quorvane: %s\n", qPrintable(why));
        EndEventLoop(1);
    });
    QObject::connect(login, &LoginProcess::failedToStart, login, [helper](const QString& reason) {
        std::fprintf(stderr, "quorvane: the login window (%s) could not be started: %s\n", qPrintable(helper),
                     qPrintable(reason));
        EndEventLoop(1);
    });
    login->Start(helper, arguments);
    return login;
}

} // namespace app
