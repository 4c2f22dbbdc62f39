#pragma once

// A desktop notification through the freedesktop notification service on the session bus.

#include <QString>

namespace app {

// Sends the notification and waits for the service's answers (at most `timeoutMs` each); true when
// the service took it. Without a session bus or a notification service it does nothing and says
// nothing: false. The body is shown as plain text: escaped for a service that renders markup in
// it (its capabilities name "body-markup", or it does not say). It blocks the calling thread: for
// the unattended run, which has no window, never for the GUI thread.
bool SendDesktopNotification(const QString& summary, const QString& body = {}, int timeoutMs = 3000);

// `text` with "&", "<" and ">" written as the entities a notification's body markup reads.
QString EscapeNotificationMarkup(const QString& text);

} // namespace app
