/*
 * Stands up a Secret Service that takes calls and never replies. A separately named session-bus
 * connection puts the sink under every path below the root before it claims
 * org.freedesktop.secrets. The destructor undoes both and drops the connection. The sink counts
 * each message it takes.
 */
#include "SilentSecrets.h"

#include <QDBusConnection>

namespace bus_testing {
namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kConnection = QStringLiteral("silent-secrets");

} // namespace

bool SilentSecrets::Sink::handleMessage(const QDBusMessage&, const QDBusConnection&) {
    // Taken, so that the bus library sends no error back; the caller waits for its own timeout.
    ++swallowed;
    return true;
}

SilentSecrets::SilentSecrets() {
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    // Each step runs only if the one before it succeeded, so the name is claimed only once the
    // sink is in place; any failure leaves registered_ false.
    registered_ = service.isConnected() &&
                  service.registerVirtualObject(QStringLiteral("/"), &sink_, QDBusConnection::SubPath) &&
                  service.registerService(kSecrets);
}

SilentSecrets::~SilentSecrets() {
    {
        QDBusConnection service(kConnection);
        service.unregisterService(kSecrets);
        service.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(kConnection);
}

int SilentSecrets::Swallowed() const {
    return sink_.swallowed.load();
}

} // namespace bus_testing
