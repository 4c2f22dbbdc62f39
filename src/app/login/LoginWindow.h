#pragma once

// The first window: the marketplace's login page in an embedded browser and the button that takes
// the browser's cookies as the session and opens the main window.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/SessionVault.h"
#include "http/CancelToken.h"
#include "http/CookieStore.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace app {

class CookieBridge;

class LoginWindow : public QWidget {
    Q_OBJECT

public:
    // Later: the page waits for LoadLoginPage or RestoreSession (a remembered login being read).
    enum class PageLoad { Now, Later };

    explicit LoginWindow(QWidget* parent = nullptr, PageLoad pageLoad = PageLoad::Now);
    ~LoginWindow() override;

    void LoadLoginPage();
    // Puts a remembered login into the shared store and the browser, waits until the browser
    // holds it, then loads the page, so that the page opens logged in; the note says so.
    void RestoreSession(const std::vector<http::Cookie>& cookies);

    // The "记住登录" box: greyed, with the reason as its tooltip, when no keyring can be reached.
    // When ticked, the capture saves the whole cookie store in the keyring.
    void SetRememberLogin(const KeyringState& keyring, bool on);
    bool RememberLoginTicked() const;
    // Says, right of the button, whether the remembered login was loaded or why it was not used;
    // empty hides it.
    void ShowRememberNote(const QString& why);

    // Null once the browser has been released.
    QWebEngineView* Browser() const { return 超文本浏览框1; }
    QWebEngineProfile* Profile() const { return profile_; }

    // Destroys the browser view, its page and its profile so that the page's renderer process
    // ends. Nothing the program needs lives there once the cookies are captured and the token is
    // in: the cookies are in the shared store. Safe to call more than once.
    void ReleaseBrowser();

    // Once the capture and the token are done, the login goes to `handOver`: the login process
    // writes it to the program that started it.
    void SetHandOver(std::function<void()> handOver) { handOver_ = std::move(handOver); }

signals:
    void rememberLoginToggled(bool on);
    // The login has been handed over and a save to the keyring asked for has ended (saved, failed
    // or given up at its deadline): nothing is left for this window to do.
    void finished();

protected:
    // Closing while the token is fetched cancels the fetch; the program then ends.
    void closeEvent(QCloseEvent* event) override;

private:
    enum class State { Login, Loading, Done };

    void Capture();
    // On the GUI thread once the token request has ended: the main window opens.
    void TokenArrived(const std::string& token);
    void EndTokenFetch();
    // Once the hand-over is through and no save is pending: the window goes and finished() follows.
    void FinishWhenSaved();

    QWebEngineProfile* profile_;
    QWebEnginePage* page_;
    QWebEngineView* 超文本浏览框1;
    QPushButton* 按钮_取登陆Cookie;
    QCheckBox* 选择框_记住登录;
    QLabel* rememberNote_;
    CookieBridge* bridge_;
    State state_ = State::Login;
    bool settling_ = false;
    bool savePending_ = false; // a remembered login on its way to the keyring
    std::unique_ptr<http::CancelToken> tokenCancel_;
    std::thread tokenThread_;
    std::function<void()> handOver_;
};

// Start-up: the login window, shown without owner; it deletes itself when closed. With "记住登录"
// on and a keyring at hand, the remembered login is read first and the page opens logged in; a
// keyring that has not answered within `deadlineMs` is given up and the page opens without it.
LoginWindow* ShowLoginWindow(int deadlineMs = kKeyringDeadlineMs);

} // namespace app
