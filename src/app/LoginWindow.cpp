#include "app/LoginWindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/CookieBridge.h"
#include "app/GbkQt.h"
#include "app/MainWindow.h"
#include "app/WindowStyle.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"
#include "session/Token.h"

namespace app {

LoginWindow::LoginWindow(QWidget* parent)
    : QWidget(parent),
      // Without a storage name the profile is off the record: one login per run, nothing on disk.
      profile_(new QWebEngineProfile()), page_(new QWebEnginePage(profile_)) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QString());
    ApplyWindowFont(this);
    setGeometry(50, 50, 793, 341);
    setFixedSize(793, 341);

    bridge_ = new CookieBridge(profile_->cookieStore(), http::CookieStore::Shared(), this);

    超文本浏览框1 = new QWebEngineView(this);
    超文本浏览框1->setObjectName(QStringLiteral("超文本浏览框1"));
    超文本浏览框1->setGeometry(3, 4, 781, 272);
    超文本浏览框1->setPage(page_);

    按钮_取登陆Cookie = new QPushButton(QStringLiteral("成功登陆淘宝后点击此按钮载入主窗口"), this);
    按钮_取登陆Cookie->setObjectName(QStringLiteral("按钮_取登陆Cookie"));
    按钮_取登陆Cookie->setGeometry(249, 278, 288, 32);
    connect(按钮_取登陆Cookie, &QPushButton::clicked, this, &LoginWindow::Capture);

    page_->load(QUrl(FromGbk(session::LoginUrl())));
}

LoginWindow::~LoginWindow() {
    EndTokenFetch();
    ReleaseBrowser();
}

void LoginWindow::ReleaseBrowser() {
    // The page must go before its profile, and the view before the page it shows.
    delete bridge_;
    bridge_ = nullptr;
    delete 超文本浏览框1;
    超文本浏览框1 = nullptr;
    delete page_;
    page_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // The capture waits (at most a second) for the browser's last cookies inside this window's
    // own handler; the window stays until that is done.
    if (settling_) {
        event->ignore();
        return;
    }
    if (state_ == State::Loading) {
        state_ = State::Login;
        EndTokenFetch();
    }
    QWidget::closeEvent(event);
}

void LoginWindow::EndTokenFetch() {
    if (tokenCancel_) {
        tokenCancel_->Cancel();
    }
    if (tokenThread_.joinable()) {
        tokenThread_.join();
    }
}

void LoginWindow::Capture() {
    if (state_ != State::Login) {
        return;
    }
    state_ = State::Loading;
    按钮_取登陆Cookie->setEnabled(false);
    按钮_取登陆Cookie->setText(QStringLiteral("正在载入…"));
    settling_ = true;
    bridge_->Settle();
    settling_ = false;
    session::SessionCookies.Set(session::CaptureBrowserCookies(session::CookieDomain()));

    // The token goes out after the capture and before the main window can send anything.
    EndTokenFetch();
    tokenCancel_ = std::make_unique<http::CancelToken>();
    http::CancelToken* cancel = tokenCancel_.get();
    tokenThread_ = std::thread([this, cancel] {
        std::string token = session::FetchRequestToken(cancel);
        if (!cancel->IsCancelled()) {
            // Dropped with the window when it is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, token = std::move(token)] { TokenArrived(token); }, Qt::QueuedConnection);
        }
    });
}

void LoginWindow::TokenArrived(const std::string& token) {
    // A close may have come in between: then nothing opens.
    if (state_ != State::Loading) {
        return;
    }
    state_ = State::Done;
    session::RequestToken.Set(token);
    if (handOver_) {
        handOver_();
    } else {
        auto* main = new MainWindow();
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->Open();
    }
    // Nothing the program needs lives in the browser after the capture: its renderer can end.
    ReleaseBrowser();
    close();
}

LoginWindow* ShowLoginWindow() {
    auto* login = new LoginWindow();
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return login;
}

} // namespace app
