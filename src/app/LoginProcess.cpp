#include "app/LoginProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>
#include <unistd.h>

#include "app/MainWindow.h"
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

void LoginProcess::Read() {
    while (!done_ && process_.bytesAvailable() > 0) {
        const QByteArray piece = process_.read(kReadPiece);
        switch (reader_.Feed(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())))) {
        case session::HandoverReader::State::Reading:
            break;
        case session::HandoverReader::State::Complete:
            done_ = true;
            session::ImportHandover(reader_.Handover(), http::CookieStore::Shared());
            emit loggedIn();
            return;
        case session::HandoverReader::State::Broken:
            done_ = true;
            process_.kill();
            emit endedWithoutLogin();
            return;
        }
    }
}

void LoginProcess::Finished() {
    // What it wrote just before it ended may not have been read yet.
    Read();
    if (!done_) {
        done_ = true;
        emit endedWithoutLogin();
    }
}

LoginProcess* StartLogin(const QString& helper, const QStringList& arguments) {
    auto* login = new LoginProcess(QCoreApplication::instance());
    QObject::connect(login, &LoginProcess::loggedIn, login, [] {
        auto* main = new MainWindow();
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->Open();
        main->CheckLogin();
    });
    QObject::connect(login, &LoginProcess::endedWithoutLogin, login, [] { EndEventLoop(0); });
    QObject::connect(login, &LoginProcess::failedToStart, login, [helper](const QString& reason) {
        std::fprintf(stderr, "quorvane: the login window (%s) could not be started: %s\n", qPrintable(helper),
                     qPrintable(reason));
        EndEventLoop(1);
    });
    login->Start(helper, arguments);
    return login;
}

} // namespace app
