#include "app/login/LoginWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

#include "app/common/Accessibility.h"
#include "app/common/AppSettings.h"
#include "app/common/ButtonKeys.h"
#include "app/common/GbkQt.h"
#include "app/common/PlainToolTip.h"
#include "app/common/ScreenFit.h"
#include "app/common/SessionVault.h"
#include "app/common/WindowStyle.h"
#include "app/login/CookieBridge.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "session/Globals.h"
#include "session/Token.h"

namespace app {

namespace {

const QString kRememberTip = QStringLiteral("登录后把登录信息保存在系统密钥环中，下次启动时自动登录");

} // namespace

LoginWindow::LoginWindow(QWidget* parent, PageLoad pageLoad)
    : QWidget(parent),
      // Without a storage name the profile is off the record: one login per run, nothing on disk.
      profile_(new QWebEngineProfile()), page_(new QWebEnginePage(profile_)) {
    InstallAccessibility();
    setObjectName(QStringLiteral("LoginWindow"));
    // What to do here, as the window list shows it.
    setWindowTitle(QStringLiteral("登录淘宝 — Quorvane"));
    ApplyWindowFont(this);
    setGeometry(50, 50, 793, 341);
    setFixedSize(793, 341);

    bridge_ = new CookieBridge(profile_->cookieStore(), http::CookieStore::Shared(), this);

    超文本浏览框1 = new QWebEngineView(this);
    超文本浏览框1->setObjectName(QStringLiteral("超文本浏览框1"));
    超文本浏览框1->setGeometry(3, 4, 781, 272);
    超文本浏览框1->setPage(page_);
    超文本浏览框1->setAccessibleName(QStringLiteral("淘宝登录页面"));

    // In the free space left of the button; no control of the form moves. Made before the button, so
    // that Tab reaches it first: it is ticked before the button is pressed.
    选择框_记住登录 = new QCheckBox(QStringLiteral("记住登录"), this);
    选择框_记住登录->setObjectName(QStringLiteral("选择框_记住登录"));
    选择框_记住登录->setGeometry(12, 284, 120, 22);
    选择框_记住登录->setToolTip(kRememberTip);
    connect(选择框_记住登录, &QCheckBox::toggled, this, &LoginWindow::rememberLoginToggled);

    按钮_取登陆Cookie = new QPushButton(QStringLiteral("成功登陆淘宝后点击此按钮载入主窗口"), this);
    按钮_取登陆Cookie->setObjectName(QStringLiteral("按钮_取登陆Cookie"));
    按钮_取登陆Cookie->setGeometry(249, 278, 288, 32);
    connect(按钮_取登陆Cookie, &QPushButton::clicked, this, &LoginWindow::Capture);

    // In the free space right of the button.
    rememberNote_ = new QLabel(this);
    rememberNote_->setObjectName(QStringLiteral("remember_note"));
    rememberNote_->setGeometry(545, 278, 240, 60);
    rememberNote_->setWordWrap(true);
    rememberNote_->setTextFormat(Qt::PlainText);
    rememberNote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rememberNote_->hide();
    PressButtonsOnEnter(this);
    // On a screen too small for the window (a large scale) it scrolls, and its frame stays on it.
    ScrollWhenLarger(this);
    KeepOnScreen(this);

    // Typing goes to the page first: its login form.
    超文本浏览框1->setFocus();

    if (pageLoad == PageLoad::Now) {
        LoadLoginPage();
    }
}

void LoginWindow::LoadLoginPage() {
    if (page_) {
        page_->load(QUrl(FromGbk(session::LoginUrl())));
    }
}

void LoginWindow::RestoreSession(const std::vector<http::Cookie>& cookies) {
    if (!bridge_) {
        return;
    }
    RestoreCookies(http::CookieStore::Shared(), cookies);
    ShowRememberNote(QStringLiteral("已载入记住的登录"));
    // The bridge hands the cookies to the browser from the event loop; the page may only start
    // once the browser reports them back.
    settling_ = true;
    bridge_->Settle();
    settling_ = false;
    LoadLoginPage();
}

void LoginWindow::SetRememberLogin(const KeyringState& keyring, bool on) {
    const QSignalBlocker quiet(选择框_记住登录);
    选择框_记住登录->setEnabled(keyring.available);
    选择框_记住登录->setChecked(keyring.available && on);
    选择框_记住登录->setToolTip(keyring.available ? kRememberTip : PlainToolTip(keyring.reason));
}

void LoginWindow::ShowRememberNote(const QString& why) {
    // Beside the button, its middle level with the button's; a longer reason grows downwards.
    constexpr int kButtonTop = 278;
    constexpr int kButtonHeight = 32;
    constexpr int kMostHeight = 60;
    rememberNote_->setText(why);
    const int height = std::clamp(rememberNote_->heightForWidth(rememberNote_->width()), kButtonHeight, kMostHeight);
    rememberNote_->setGeometry(rememberNote_->x(), kButtonTop, rememberNote_->width(), height);
    rememberNote_->setToolTip(PlainToolTip(why));
    rememberNote_->setVisible(!why.isEmpty());
}

bool LoginWindow::RememberLoginTicked() const {
    return 选择框_记住登录->isEnabled() && 选择框_记住登录->isChecked();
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
    if (RememberLoginTicked()) {
        savePending_ = true;
        QPointer<LoginWindow> self(this);
        // The cookie domain's cookies only: those of other sites the browser met on the way stay
        // out of the keyring and out of the next login's browser.
        SaveSession(
            session::LoginCookies(session::CookieDomain()),
            [self](const VaultResult& result) {
                if (!result.ok()) {
                    std::fputs(QStringLiteral("quorvane: 登录未能保存到密钥环：%1\n")
                                   .arg(result.error)
                                   .toLocal8Bit()
                                   .constData(),
                               stderr);
                }
                // The window (and with it a login process) waited for the keyring to finish.
                if (self) {
                    self->savePending_ = false;
                    self->FinishWhenSaved();
                }
            },
            kKeyringDeadlineMs);
    }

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
    }
    // Nothing the program needs lives in the browser after the capture: its renderer can end.
    ReleaseBrowser();
    if (savePending_) {
        // Out of sight while the keyring still saves the login (bounded by its deadline).
        hide();
    }
    FinishWhenSaved();
}

void LoginWindow::FinishWhenSaved() {
    if (state_ != State::Done || savePending_) {
        return;
    }
    // A hidden window's close ends no event loop by itself: whoever runs this window is told.
    emit finished();
    close();
}

LoginWindow* ShowLoginWindow(int deadlineMs) {
    // Only the choice is kept in the settings file; the login itself stays in the keyring.
    QSettings settings(AppSettings::DefaultPath(), QSettings::IniFormat);
    const bool remember = RememberLogin(settings);

    // With the option on, the page waits for the remembered login, or for the deadline.
    auto* login = new LoginWindow(nullptr, remember ? LoginWindow::PageLoad::Later : LoginWindow::PageLoad::Now);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->SetRememberLogin({false, QStringLiteral("正在查找系统密钥环…")}, remember);
    QObject::connect(login, &LoginWindow::rememberLoginToggled, login, [login](bool on) {
        if (on) {
            QSettings settings(AppSettings::DefaultPath(), QSettings::IniFormat);
            SetRememberLogin(settings, true);
            return;
        }
        // Turned off: nothing of the login stays behind; this run's session goes on. The choice
        // is off only once the keyring has deleted the login; otherwise the box is ticked again.
        QPointer<LoginWindow> window(login);
        ForgetLogin(AppSettings::DefaultPath(), [window](const VaultResult& result) {
            if (!window || result.ok() || result.status == VaultResult::Status::NotFound) {
                return;
            }
            // The box could be unticked, so the keyring was there.
            window->SetRememberLogin({true, QString()}, true);
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("记住登录"),
                                        QStringLiteral("未能从系统密钥环中删除记住的登录，它仍然保存着，"
                                                       "“记住登录”保持勾选。"),
                                        QMessageBox::Ok, window);
            box->setObjectName(QStringLiteral("未能忘记登录"));
            box->setDetailedText(result.error);
            box->setAttribute(Qt::WA_DeleteOnClose);
            OnlyCloseButton(box);
            box->open();
        });
    });
    login->show();
    if (!remember) {
        ProbeKeyringAsync(login, [login](const KeyringState& keyring) { login->SetRememberLogin(keyring, false); });
        return login;
    }

    QPointer<LoginWindow> window(login);
    // The page opens without the remembered login; the window and stderr say why.
    const auto without = [window](const QString& why) {
        std::fputs(QStringLiteral("quorvane: %1\n").arg(why).toLocal8Bit().constData(), stderr);
        window->ShowRememberNote(why);
        window->LoadLoginPage();
    };
    // The probe answers within its own bounds; the read is bounded by what is left of the deadline.
    QElapsedTimer clock;
    clock.start();
    ProbeKeyringAsync(login, [window, without, clock, deadlineMs](const KeyringState& keyring) {
        window->SetRememberLogin(keyring, true);
        if (!keyring.available) {
            without(keyring.reason);
            return;
        }
        const int left = static_cast<int>(std::max<qint64>(0, deadlineMs - clock.elapsed()));
        LoadSession(
            [window, without](const VaultResult& result) {
                if (!window) {
                    return;
                }
                if (result.ok()) {
                    window->RestoreSession(result.cookies);
                } else if (result.status == VaultResult::Status::NotFound) {
                    window->LoadLoginPage();
                } else {
                    without(QStringLiteral("未能从密钥环读取登录：") + result.error);
                }
            },
            left);
    });
    return login;
}

} // namespace app
