// The desktop notification on the private bus: with no notification service, and with a small
// stand-in service that the test puts on the bus from a thread of its own.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <optional>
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

// The platform's "提示：" words go into the body: a service that renders markup in it (links,
// images) gets them escaped, so that it shows exactly those characters.
TEST(DesktopNotification, TheBodyIsEscapedWhereTheServiceMayRenderMarkup) {
    bus_testing::NotificationService service;
    ASSERT_TRUE(service.Registered());
    FakeNotifications& fake = service.Fake();
    const QString words = QStringLiteral("提示：<a href=\"http://x.test/\">领取</a> & <img src=\"/etc/x\">");
    const QString escaped =
        QStringLiteral("提示：&lt;a href=\"http://x.test/\"&gt;领取&lt;/a&gt; &amp; &lt;img src=\"/etc/x\"&gt;");
    const struct {
        const char* name;
        std::optional<QStringList> capabilities;
        QString body;
        QString received;
    } cases[] = {
        {"markup", QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}, words, escaped},
        {"plain body", QStringList{QStringLiteral("body"), QStringLiteral("actions")}, words, words},
        {"not said", std::nullopt, words, escaped},
        {"entity already there", QStringList{QStringLiteral("body-markup")}, QStringLiteral("a &amp; b"),
         QStringLiteral("a &amp;amp; b")},
        {"nothing to escape", QStringList{QStringLiteral("body-markup")}, QStringLiteral("运行结束：最后一行"),
         QStringLiteral("运行结束：最后一行")},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetCapabilities(c.capabilities);
        EXPECT_TRUE(app::SendDesktopNotification(QStringLiteral("申请结束"), c.body));
        expected << QStringLiteral("Quorvane|申请结束|") + c.received;
        EXPECT_EQ(fake.Seen(), expected);
    }
}

} // namespace
