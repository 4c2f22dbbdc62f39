// The desktop notification on the private bus: with no notification service, and with a small
// stand-in service that the test puts on the bus from a thread of its own.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>

#include "app/DesktopNotification.h"

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList Seen() {
        QMutexLocker lock(&mutex_);
        return seen_;
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        QMutexLocker lock(&mutex_);
        seen_ << appName + QLatin1Char('|') + summary + QLatin1Char('|') + body;
        return static_cast<uint>(seen_.size());
    }

private:
    QMutex mutex_;
    QStringList seen_;
};

TEST(DesktopNotification, WithoutAServiceNothingHappensAndNothingIsSaid) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(app::SendDesktopNotification(QStringLiteral("申请结束：成功 5，失败 2")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DesktopNotification, TheServiceReceivesTheSummary) {
    // The service answers from its own thread and its own connection, so the caller's blocking
    // call goes through the bus like any other.
    QThread thread;
    thread.start();
    FakeNotifications fake;
    fake.moveToThread(&thread);
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(kName));

    EXPECT_TRUE(
        app::SendDesktopNotification(QStringLiteral("申请结束：成功 5，失败 2"), QStringLiteral("运行结束：最后一行")));
    EXPECT_EQ(fake.Seen(), QStringList{QStringLiteral("Quorvane|申请结束：成功 5，失败 2|运行结束：最后一行")});

    service.unregisterService(kName);
    service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    thread.quit();
    thread.wait();
}

} // namespace

#include "NotificationTest.moc"
