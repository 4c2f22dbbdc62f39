#pragma once

// Fixtures of the tests on the private bus: a Secret Service (gnome-keyring-daemon, unlocked by
// the test) and a stand-in notification service.

#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bus_testing {

// Whether org.freedesktop.secrets is on the bus now.
bool SecretsOnBus();

// Runs the event loop until `done` says so; false when it had not within `timeoutMs`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// Sets environment variables for a scope and puts back what was there.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::vector<std::pair<std::string, std::string>>& values);
    ScopedVariables(const std::string& name, const std::string& value) : ScopedVariables({{name, value}}) {}
    ~ScopedVariables();
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    struct Old {
        std::string name;
        QByteArray value;
        bool had;
    };
    std::vector<Old> old_;
};

// gnome-keyring-daemon with a new login keyring, unlocked by its password on standard input.
class KeyringDaemon {
public:
    // Empty when the keyring is on the bus, else what went wrong.
    QString Start();
    void Stop();
    // 0 when it does not run.
    qint64 Pid() const { return daemon_.processId(); }
    ~KeyringDaemon() { Stop(); }

private:
    QProcess daemon_;
};

// org.freedesktop.Notifications answered from a thread and a connection of its own, so that a
// caller's blocking call (or another process's) goes through the bus like any other.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // "app|summary|body" of each notification received.
    QStringList Seen();
    // What GetCapabilities answers; nothing: an error, as from a service that does not say.
    void SetCapabilities(std::optional<QStringList> capabilities);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();

private:
    QMutex mutex_;
    QStringList seen_;
    std::optional<QStringList> capabilities_;
};

// Puts a FakeNotifications on the bus for as long as it lives.
class NotificationService {
public:
    NotificationService();
    ~NotificationService();
    bool Registered() const { return registered_; }
    FakeNotifications& Fake() { return fake_; }

private:
    QThread thread_;
    FakeNotifications fake_;
    bool registered_ = false;
};

} // namespace bus_testing
