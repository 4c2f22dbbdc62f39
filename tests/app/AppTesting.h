#pragma once

// Helpers shared by the widget tests.

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/common/GbkQt.h"

namespace app {
class LoginWindow;
}

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace testing_support {

// Every host of the program at a closed loopback port, so that no test reaches the marketplace
// unless it points a host somewhere itself.
void PointHostsAtClosedPorts();

// Handles pending events until `done` holds or the time is up; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Deferred deletions run (windows closed with delete-on-close are gone after this).
void RunDeferredDeletes();

// The text a tooltip of that role's data shows, rendered as QToolTip renders it (rich text when
// it looks like HTML).
QString ShownToolTip(const QVariant& tip);

// The visible top-level window of that object name, or null.
QWidget* TopLevel(const QString& objectName);

// Every top-level window gone, the session texts and the shared cookie store emptied.
void CloseAllWindows();

// Shows the login window as start-up does and waits for its page to load; null when the page did
// not load in time (the window is then left for CloseAllWindows).
app::LoginWindow* OpenLoginWindow(int timeoutMs = 60000);

// Runs the event loop as the program does, `first` once it runs; false if the loop had to be
// ended from outside because no window closed it within the time.
bool RunEventLoopUntilLastWindowCloses(const std::function<void()>& first, int timeoutMs = 30000);

// Takes over the system's default handler for the given schemes while it lives and records every
// address handed to it.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(std::vector<QString> schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                         QStringLiteral("file")});
    ~UrlRecorder() override;

    std::vector<QUrl> opened;

public slots:
    void Open(const QUrl& url);

private:
    std::vector<QString> schemes_;
};

} // namespace testing_support
