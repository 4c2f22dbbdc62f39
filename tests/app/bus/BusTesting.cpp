/*
 * Test fixtures for the session bus: a gnome-keyring-daemon child process started with its keyring
 * unlocked, and a notification object served from its own thread over its own named connection.
 * ScopedVariables saves environment variables when built and restores them when destroyed. WaitFor
 * runs pending events between its checks, while KeyringDaemon::Start only sleeps between bus
 * queries. NotificationService's destructor removes the service, closes the connection and only
 * then stops the thread.
 */
#include "BusTesting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

namespace bus_testing {
namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// Name of the separate connection; the destructor looks up the same connection by this name to
// close it.
const QString kConnection = QStringLiteral("fake-notifications");

} // namespace

bool SecretsOnBus() {
    // QDBusReply::value() gives false when the query itself fails, so an unreachable bus reads as
    // "not registered".
    return QDBusConnection::sessionBus()
        .interface()
        ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
        .value();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // done is checked before the deadline in each round, so a condition that turns true exactly at
    // expiry still returns true.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round handles events for up to 20 ms, then sleeps 5 ms, so the timeout is only as
        // fine as about 25 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ScopedVariables::ScopedVariables(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        // The "had" flag is kept because qgetenv returns empty both for an unset name and for one
        // set to an empty value.
        old_.push_back({name, qgetenv(name.c_str()), qEnvironmentVariableIsSet(name.c_str())});
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    }
}

ScopedVariables::~ScopedVariables() {
    // Backwards: a name set twice gets its first value back.
    for (auto old = old_.rbegin(); old != old_.rend(); ++old) {
        if (old->had) {
            qputenv(old->name.c_str(), old->value);
        } else {
            qunsetenv(old->name.c_str());
        }
    }
}

QString KeyringDaemon::Start() {
    daemon_.setProgram(QStringLiteral("gnome-keyring-daemon"));
    daemon_.setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
        return QStringLiteral("gnome-keyring-daemon (package gnome-keyring) did not start");
    }
    // The password of the new login keyring, which also unlocks it.
    daemon_.write("test-password");
    // Nothing runs this thread's event loop while waiting below, so the bytes go out now.
    if (!daemon_.waitForBytesWritten(5000)) {
        return QStringLiteral("the keyring's password could not be written");
    }
    daemon_.closeWriteChannel();
    QDeadlineTimer deadline(20000);
    // Polls the bus rather than the process, for up to 20 s in 20 ms steps.
    while (!SecretsOnBus() && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    // Checked once more after the loop, so a registration that lands at the deadline still counts.
    return SecretsOnBus() ? QString() : QStringLiteral("the keyring did not appear on the bus");
}

void KeyringDaemon::Stop() {
    if (daemon_.state() == QProcess::NotRunning) {
        return;
    }
    // A polite terminate first, with 5 s to exit, and kill only if that fails.
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QStringList FakeNotifications::Seen() {
    QMutexLocker lock(&mutex_);
    return seen_;
}

uint FakeNotifications::Notify(const QString& appName, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList&, const QVariantMap&, int) {
    // Notify runs on the service thread while Seen runs on the test thread, hence the shared
    // mutex.
    QMutexLocker lock(&mutex_);
    seen_ << appName + QLatin1Char('|') + summary + QLatin1Char('|') + body;
    // The id is the running count, so the first notification gets 1 and none gets 0.
    return static_cast<uint>(seen_.size());
}

void FakeNotifications::SetCapabilities(std::optional<QStringList> capabilities) {
    QMutexLocker lock(&mutex_);
    capabilities_ = std::move(capabilities);
}

QStringList FakeNotifications::GetCapabilities() {
    QMutexLocker lock(&mutex_);
    if (!capabilities_) {
        // The caller receives this D-Bus error, and Qt drops the empty list returned with it.
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("not said"));
        return {};
    }
    return *capabilities_;
}

NotificationService::NotificationService() {
    thread_.start();
    fake_.moveToThread(&thread_);
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    // True only if all three steps succeed; the chain stops at the first failure.
    registered_ = service.isConnected() &&
                  service.registerObject(kNotificationsPath, &fake_, QDBusConnection::ExportAllSlots) &&
                  service.registerService(kNotifications);
}

NotificationService::~NotificationService() {
    {
        // Scoped so this handle is released before disconnectFromBus.
        QDBusConnection service(kConnection);
        service.unregisterService(kNotifications);
        service.unregisterObject(kNotificationsPath);
    }
    QDBusConnection::disconnectFromBus(kConnection);
    thread_.quit();
    thread_.wait();
}

} // namespace bus_testing
