/*
 * Keeps a remember-login check box and a forget button in step with two sources: the choice the
 * settings file holds (saved_) and what the keyring holds (secret_). Construction reads the
 * choice; ProbeKeyringAsync then leads to SetKeyring and, when a keyring exists, LookUp and
 * LookedUp fill secret_. Apply either calls Save, which hands the session's cookies to SaveSession
 * and ends in Saved, or calls ForgetLogin, which ends in Deleted and can chain into Save. The
 * vault callbacks go through a QPointer, so a closed page ignores late answers. Each finished
 * Apply emits settled after setting lastOk_, and the check box is reset with its signals blocked
 * so programmatic changes never count as edits.
 */
#include "app/window/settings/RememberLoginWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/common/PlainToolTip.h"
#include "app/common/SessionVault.h"
#include "app/common/WindowStyle.h"
#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"

namespace app {

RememberLoginWidget::RememberLoginWidget(QString settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(std::move(settingsPath)) {
    remember_ = new QCheckBox(QStringLiteral("记住登录（保存在系统密钥环中）"), this);
    remember_->setObjectName(QStringLiteral("remember_login"));
    remember_->setToolTip(QStringLiteral("把登录信息保存在系统密钥环中，下次启动时自动登录；每天定时运行也用它。"
                                         "在这里勾选并按“确定”，保存本次运行的登录"));
    forget_ = new QPushButton(QStringLiteral("忘记登录…"), this);
    forget_->setObjectName(QStringLiteral("forget_login"));
    forget_->setToolTip(QStringLiteral("从系统密钥环中删除记住的登录；本次运行仍保持登录"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("标签_记住登录"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(remember_);
    row->addStretch();
    row->addWidget(forget_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(status_);

    {
        // The scope closes the settings object before anything else touches the file.
        const QSettings file(settingsPath_, QSettings::IniFormat);
        saved_ = RememberLogin(file);
    }
    connect(remember_, &QCheckBox::toggled, this, [this] {
        ShowPending();
        emit edited();
    });
    connect(forget_, &QPushButton::clicked, this, &RememberLoginWidget::AskToForget);
    // Greyed, showing the saved choice, until the bus and the keyring have answered (within their
    // own bounds): the page never waits for them.
    {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(saved_);
    }
    // available_ is still false here, so both controls come out disabled until SetKeyring runs.
    SetBusy(false);
    // The real tooltips are kept so the callback can restore them after the waiting text has
    // replaced them.
    const QString rememberTip = remember_->toolTip();
    const QString forgetTip = forget_->toolTip();
    for (QWidget* control : {static_cast<QWidget*>(remember_), static_cast<QWidget*>(forget_)}) {
        control->setToolTip(QStringLiteral("正在查找系统密钥环…"));
    }
    ProbeKeyringAsync(this, [this, rememberTip, forgetTip](const KeyringState& keyring) {
        remember_->setToolTip(rememberTip);
        forget_->setToolTip(forgetTip);
        SetKeyring(keyring);
    });
}

// Clears forgetting_, so a pending forget request is dropped whenever the keyring state is set
// again.
void RememberLoginWidget::SetKeyring(const KeyringState& keyring) {
    probed_ = true;
    available_ = keyring.available;
    forgetting_ = false;
    if (!available_) {
        // Nothing can be read there, by this page or by the unattended run.
        secret_ = Secret::Absent;
        {
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(false);
        }
        remember_->setToolTip(PlainToolTip(keyring.reason));
        forget_->setToolTip(PlainToolTip(keyring.reason));
        status_->setText(keyring.reason);
        status_->setToolTip({});
        // An empty reason hides the label.
        status_->setVisible(!keyring.reason.isEmpty());
        SetBusy(false);
        // Emitted so the dialog recomputes StoredNow, which is now No.
        emit edited();
        return;
    }
    LookUp();
}

// Setting Checking first makes SetBusy disable both controls and keeps Changed false until
// LookedUp. The edited signal lets the dialog show the login as being checked.
void RememberLoginWidget::LookUp() {
    secret_ = Secret::Checking;
    SetBusy(false);
    ShowPending();
    emit edited();
    QPointer<RememberLoginWidget> self(this);
    LoadSession(
        [self](const VaultResult& result) {
            if (self) {
                self->LookedUp(result);
            }
        },
        kKeyringDeadlineMs);
}

void RememberLoginWidget::LookedUp(const VaultResult& result) {
    secretError_.clear();
    // Ok with cookies gives Present; ok without cookies, or NotFound, gives Absent; any other
    // failure gives Unknown, with its error kept for the status tooltip.
    if (result.ok() && !result.cookies.empty()) {
        secret_ = Secret::Present;
    } else if (result.ok() || result.status == VaultResult::Status::NotFound) {
        secret_ = Secret::Absent;
    } else {
        secret_ = Secret::Unknown;
        secretError_ = result.error;
    }
    {
        const QSignalBlocker quiet(remember_);
        // The box follows ShownTicked; e.g. the file says remember but the keyring is empty, so
        // the box shows unticked.
        remember_->setChecked(ShownTicked());
    }
    // Keeps busy_ as it is and only recomputes the enabled states from the new secret_.
    SetBusy(busy_);
    ShowPending();
    emit edited();
}

// Unknown still counts as ticked, because a keyring that could not answer may still hold the
// login.
bool RememberLoginWidget::ShownTicked() const {
    return available_ && saved_ && secret_ != Secret::Absent;
}

void RememberLoginWidget::SetBusy(bool busy) {
    busy_ = busy;
    const bool known = available_ && secret_ != Secret::Checking;
    remember_->setEnabled(known && !busy);
    // Greyed when nothing is stored; a keyring that could not say may still hold one.
    forget_->setEnabled(known && !busy && !forgetting_ && secret_ != Secret::Absent);
}

// With no keyring: No once probed, Checking before. With one, a login counts only if saved_ is
// set, so a login in the keyring with the choice off is No.
RememberLoginWidget::Stored RememberLoginWidget::StoredNow() const {
    if (!available_) {
        return probed_ ? Stored::No : Stored::Checking;
    }
    switch (secret_) {
    case Secret::Checking:
        return Stored::Checking;
    case Secret::Unknown:
        return saved_ ? Stored::Unknown : Stored::No;
    case Secret::Present:
        return saved_ ? Stored::Yes : Stored::No;
    case Secret::Absent:
        return Stored::No;
    }
    // Reached only for a value outside the listed enumerators.
    return Stored::Unknown;
}

// A pending forget counts against it, because OK would delete the login.
bool RememberLoginWidget::KeepsStoredLogin() const {
    return StoredNow() == Stored::Yes && remember_->isChecked() && !forgetting_;
}

// A forget request counts as a change even when the box is ticked again and matches ShownTicked.
bool RememberLoginWidget::Changed() const {
    return available_ && !busy_ && secret_ != Secret::Checking &&
           (forgetting_ || remember_->isChecked() != ShownTicked());
}

// Opened with open() and deleted on close. Confirming deletes nothing: it only sets forgetting_,
// and Apply acts on that.
void RememberLoginWidget::AskToForget() {
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("忘记登录"),
                        QStringLiteral("从系统密钥环中删除记住的登录？\n\n"
                                       "按设置窗口的“确定”后删除，按“取消”则保留。删除后，下次启动需要"
                                       "重新登录，每天定时运行也会因为没有登录而无法进行。本次运行仍保持登录。"),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("确认忘记登录"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    OnlyCloseButton(box);
    QPushButton* yes = box->addButton(QStringLiteral("忘记登录"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("按钮_确认忘记登录"));
    QPushButton* keep = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter keeps the login: forgetting takes a deliberate choice.
    box->setDefaultButton(keep);
    QPointer<QPushButton> chosen(yes);
    connect(box, &QMessageBox::buttonClicked, this, [this, chosen](QAbstractButton* button) {
        // The cancel or close button, or any click while a save or deletion runs, leaves
        // everything as it was.
        if (button != chosen || busy_) {
            return;
        }
        forgetting_ = true;
        {
            // Forgetting unticks the box too; ticking it again saves this run's login afterwards.
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(false);
        }
        SetBusy(false);
        ShowPending();
        emit edited();
    });
    box->open();
}

// A forget request is described first, then any other change, and only then the informational
// states about the keyring.
void RememberLoginWidget::ShowPending() {
    QString text;
    QString tip;
    if (forgetting_) {
        text = remember_->isChecked() ? QStringLiteral("按“确定”后从系统密钥环中删除记住的登录，再保存本次运行的登录。")
                                      : QStringLiteral("按“确定”后从系统密钥环中删除记住的登录。");
    } else if (Changed()) {
        text = remember_->isChecked() ? QStringLiteral("按“确定”后把本次运行的登录保存到系统密钥环。")
                                      : QStringLiteral("按“确定”后不再记住登录，并从系统密钥环中删除记住的登录。");
    } else if (!available_) {
        // The keyring's reason stays as SetKeyring put it.
        return;
    } else if (secret_ == Secret::Checking) {
        text = QStringLiteral("正在查看系统密钥环中是否保存着登录…");
    } else if (secret_ == Secret::Unknown && saved_) {
        text = QStringLiteral("无法确认系统密钥环中是否保存着登录（密钥环可能已锁定）。");
        tip = secretError_;
    } else if (secret_ == Secret::Absent && saved_) {
        text = QStringLiteral("系统密钥环中没有保存的登录：勾选“记住登录”并按“确定”，保存本次运行的登录。");
    }
    status_->setText(text);
    status_->setToolTip(PlainToolTip(tip));
    status_->setVisible(!text.isEmpty());
}

bool RememberLoginWidget::Apply() {
    if (!Changed()) {
        return false;
    }
    const bool remember = remember_->isChecked();
    // Cleared first, so any path that fails without setting them reports failure with no text.
    lastOk_ = false;
    lastReport_.clear();
    // Ticking without a forget request only saves; every other change deletes first, and Deleted
    // saves afterwards when the box was ticked.
    if (remember && !forgetting_) {
        Save();
        return true;
    }
    SetBusy(true);
    status_->setText(QStringLiteral("正在从系统密钥环中删除记住的登录…"));
    status_->setToolTip({});
    status_->show();
    QPointer<RememberLoginWidget> self(this);
    // remember is the box's state at OK, captured so Deleted acts on it.
    ForgetLogin(settingsPath_, [self, remember](const VaultResult& result) {
        if (self) {
            self->Deleted(result, remember);
        }
    });
    return true;
}

void RememberLoginWidget::Deleted(const VaultResult& result, bool remember) {
    // NotFound counts as deleted, since no login is left in the keyring either way.
    const bool deleted = result.ok() || result.status == VaultResult::Status::NotFound;
    // Copied before clearing, to pick the report's wording.
    const bool forgetting = forgetting_;
    forgetting_ = false;
    if (!deleted) {
        // The keyring still holds the login and the file still says so: the box shows that.
        {
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(ShownTicked());
        }
        lastOk_ = false;
        SetBusy(false);
        status_->setText(result.status == VaultResult::Status::Unavailable
                             ? QStringLiteral("未能删除记住的登录：找不到系统密钥环。")
                             : QStringLiteral("未能删除记住的登录，它仍保存在系统密钥环中（密钥环可能已锁定）。"));
        status_->setToolTip(PlainToolTip(result.error));
        status_->show();
        emit edited();
        emit settled();
        return;
    }
    // From here the page takes the choice as off and the keyring as empty, and a following Save
    // starts from that state.
    saved_ = false;
    secret_ = Secret::Absent;
    if (remember) {
        // Forgotten, and this run's login remembered in its place.
        Save();
        return;
    }
    lastOk_ = true;
    lastReport_ = forgetting ? QStringLiteral("已忘记登录（已从系统密钥环中删除）")
                             : QStringLiteral("已不再记住登录（已从系统密钥环中删除）");
    SetBusy(false);
    ShowPending();
    emit edited();
    emit settled();
}

void RememberLoginWidget::Save() {
    // The login the program runs with, as the login window saves it: the cookies of the cookie
    // domain, not those of the picture hosts and redirect targets the program's requests met.
    const std::vector<http::Cookie> cookies = session::LoginCookies(session::CookieDomain());
    // With nothing to save, the box returns to what the keyring and file show, and the Apply
    // counts as failed.
    if (cookies.empty()) {
        lastOk_ = false;
        {
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(ShownTicked());
        }
        SetBusy(false);
        status_->setText(QStringLiteral("本次运行没有可以保存的登录。"));
        status_->setToolTip({});
        status_->show();
        emit edited();
        emit settled();
        return;
    }
    SetBusy(true);
    status_->setText(QStringLiteral("正在把本次运行的登录保存到系统密钥环…"));
    status_->setToolTip({});
    status_->show();
    QPointer<RememberLoginWidget> self(this);
    SaveSession(
        cookies,
        [self](const VaultResult& result) {
            if (self) {
                self->Saved(result);
            }
        },
        kKeyringDeadlineMs);
}

// The choice is written to the file only after the keyring accepted the login, and only a clean
// sync sets saved_. If the write fails, the login sits in the keyring while StoredNow reports No
// and the box shows unticked.
void RememberLoginWidget::Saved(const VaultResult& result) {
    bool ok = result.ok();
    if (ok) {
        secret_ = Secret::Present;
        QSettings file(settingsPath_, QSettings::IniFormat);
        SetRememberLogin(file, true);
        file.sync();
        ok = file.status() == QSettings::NoError;
        saved_ = ok;
    }
    lastOk_ = ok;
    {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(ShownTicked());
    }
    SetBusy(false);
    if (ok) {
        lastReport_ = QStringLiteral("已记住登录（本次运行的登录已保存到系统密钥环）");
        ShowPending();
    } else if (result.ok()) {
        status_->setText(QStringLiteral("登录已保存到系统密钥环，但无法写入设置文件，“记住登录”未能开启。"));
        status_->setToolTip({});
        status_->show();
    } else {
        status_->setText(result.status == VaultResult::Status::Unavailable
                             ? QStringLiteral("未能保存登录：找不到系统密钥环。")
                             : QStringLiteral("未能把本次运行的登录保存到系统密钥环（密钥环可能已锁定）。"));
        status_->setToolTip(PlainToolTip(result.error));
        status_->show();
    }
    emit edited();
    emit settled();
}

} // namespace app
