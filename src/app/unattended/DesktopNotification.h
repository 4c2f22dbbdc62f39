#pragma once

// A desktop notification through the freedesktop notification service on the session bus.

#include <QString>

namespace app {

// Sends the notification and waits for the service's answer (at most `timeoutMs`); true when the
// service took it. Without a session bus or a notification service it does nothing and says
// nothing: false.
bool SendDesktopNotification(const QString& summary, const QString& body = {}, int timeoutMs = 3000);

} // namespace app
