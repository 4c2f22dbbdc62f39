#pragma once

// The first window: the marketplace's login page in an embedded browser and the button that takes
// the browser's cookies as the session and opens the main window.

#include <QWidget>

class QPushButton;
class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace app {

class CookieBridge;

class LoginWindow : public QWidget {
    Q_OBJECT

public:
    explicit LoginWindow(QWidget* parent = nullptr);
    ~LoginWindow() override;

    // Null once the browser has been released.
    QWebEngineView* Browser() const { return 超文本浏览框1; }
    QWebEngineProfile* Profile() const { return profile_; }

    // Destroys the browser view, its page and its profile so that the page's renderer process
    // ends. Nothing the program needs lives there once the cookies are captured and the token is
    // in: the cookies are in the shared store. Safe to call more than once.
    void ReleaseBrowser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Capture();

    QWebEngineProfile* profile_;
    QWebEnginePage* page_;
    QWebEngineView* 超文本浏览框1;
    QPushButton* 按钮_取登陆Cookie;
    CookieBridge* bridge_;
    bool capturing_ = false;
};

// Start-up: the login window, shown without owner; it deletes itself when closed.
LoginWindow* ShowLoginWindow();

} // namespace app
