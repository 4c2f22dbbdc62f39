#include "app/unattended/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace app {

bool SendDesktopNotification(const QString& summary, const QString& body, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Asked only where a service is there or can be started. An error answer (no such service)
    // goes on through Qt's bus thread after the call has returned, and the program, about to end,
    // would race it (warnings on stderr about invalid types).
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnectionInterface* names = bus.interface();
    names->setTimeout(timeoutMs);
    const QDBusReply<bool> running = names->isServiceRegistered(service);
    if (!running.isValid()) {
        return false;
    }
    if (!running.value()) {
        const QDBusReply<QStringList> startable = names->activatableServiceNames();
        if (!startable.isValid() || !startable.value().contains(service)) {
            return false;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // service's default).
    call << QStringLiteral("Quorvane") << 0u << QStringLiteral("quorvane") << summary << body << QStringList()
         << QVariantMap() << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace app
