#include "app/unattended/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Whether the body may be read as markup: unless the service says its capabilities lack
// "body-markup", it is taken to render it (a service that does shows links and images).
bool MayRenderMarkup(QDBusConnection& bus, int timeoutMs) {
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = bus.call(ask, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return true;
    }
    return reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
}

} // namespace

QString EscapeNotificationMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

bool SendDesktopNotification(const QString& summary, const QString& body, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Asked only where a service is there or can be started. An error answer (no such service)
    // goes on through Qt's bus thread after the call has returned, and the program, about to end,
    // would race it (warnings on stderr about invalid types).
    const QString& service = kService;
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
    // The body holds the platform's words: a service that renders markup gets them escaped.
    const QString shownBody = !body.isEmpty() && MayRenderMarkup(bus, timeoutMs) ? EscapeNotificationMarkup(body) : body;
    QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // service's default).
    call << QStringLiteral("Quorvane") << 0u << QStringLiteral("quorvane") << summary << shownBody << QStringList()
         << QVariantMap() << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace app
