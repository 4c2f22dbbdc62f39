// The desktop notification on the private bus: with no notification service, and with a small
// stand-in service that the test puts on the bus from a thread of its own.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <gtest/gtest.h>

#include "BusTesting.h"
#include "app/unattended/DesktopNotification.h"

namespace {

using bus_testing::FakeNotifications;

const QString kName = QStringLiteral("org.freedesktop.Notifications");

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
    bus_testing::NotificationService service;
    ASSERT_TRUE(service.Registered());
    FakeNotifications& fake = service.Fake();

    EXPECT_TRUE(
        app::SendDesktopNotification(QStringLiteral("申请结束：成功 5，失败 2"), QStringLiteral("运行结束：最后一行")));
    EXPECT_EQ(fake.Seen(), QStringList{QStringLiteral("Quorvane|申请结束：成功 5，失败 2|运行结束：最后一行")});
}

} // namespace
