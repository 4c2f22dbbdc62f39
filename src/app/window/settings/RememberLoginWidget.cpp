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

namespace app {

RememberLoginWidget::RememberLoginWidget(QString settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(std::move(settingsPath)) {
    remember_ = new QCheckBox(QStringLiteral("记住登录（保存在系统密钥环中）"), this);
    remember_->setObjectName(QStringLiteral("remember_login"));
    remember_->setToolTip(QStringLiteral("登录后把登录信息保存在系统密钥环中，下次启动时自动登录；"
                                         "每天定时运行也用它"));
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
        const QSettings file(settingsPath_, QSettings::IniFormat);
        saved_ = RememberLogin(file);
    }
    connect(remember_, &QCheckBox::toggled, this, [this] {
        ShowPending();
        emit edited();
    });
    connect(forget_, &QPushButton::clicked, this, &RememberLoginWidget::AskToForget);
    // Greyed, showing the saved choice, until the bus has answered (within its own bounds): the
    // page never waits for it.
    {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(saved_);
    }
    SetBusy(false);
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

void RememberLoginWidget::SetKeyring(const KeyringState& keyring) {
    available_ = keyring.available;
    {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(available_ && saved_);
    }
    forgetting_ = false;
    if (!available_) {
        remember_->setToolTip(PlainToolTip(keyring.reason));
        forget_->setToolTip(PlainToolTip(keyring.reason));
        status_->setText(keyring.reason);
        status_->setVisible(!keyring.reason.isEmpty());
    }
    SetBusy(false);
    emit edited();
}

void RememberLoginWidget::SetBusy(bool busy) {
    busy_ = busy;
    remember_->setEnabled(available_ && !busy);
    forget_->setEnabled(available_ && !busy && !forgetting_);
}

bool RememberLoginWidget::WillRemember() const {
    return available_ && remember_->isChecked() && !forgetting_;
}

bool RememberLoginWidget::Changed() const {
    return available_ && !busy_ && (forgetting_ || remember_->isChecked() != saved_);
}

void RememberLoginWidget::AskToForget() {
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("忘记登录"),
                        QStringLiteral("从系统密钥环中删除记住的登录？\n\n"
                                       "按设置窗口的“确定”后删除，按“取消”则保留。删除后，下次启动需要"
                                       "重新登录，每天定时运行也会因为没有登录而无法进行。本次运行仍保持登录。"),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("确认忘记登录"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes = box->addButton(QStringLiteral("忘记登录"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("按钮_确认忘记登录"));
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    QPointer<QPushButton> chosen(yes);
    connect(box, &QMessageBox::buttonClicked, this, [this, chosen](QAbstractButton* button) {
        if (button != chosen || busy_) {
            return;
        }
        forgetting_ = true;
        {
            // Forgetting unticks the box too; ticking it again keeps the choice for the next login.
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(false);
        }
        SetBusy(false);
        ShowPending();
        emit edited();
    });
    box->open();
}

void RememberLoginWidget::ShowPending() {
    QString text;
    if (forgetting_) {
        text = QStringLiteral("按“确定”后从系统密钥环中删除记住的登录。");
    } else if (available_ && remember_->isChecked() != saved_) {
        text = remember_->isChecked() ? QStringLiteral("按“确定”后记住登录：下次在登录窗口登录时保存。")
                                      : QStringLiteral("按“确定”后不再记住登录，并从系统密钥环中删除记住的登录。");
    }
    if (!text.isEmpty() || available_) {
        status_->setText(text);
        status_->setToolTip({});
        status_->setVisible(!text.isEmpty());
    }
}

bool RememberLoginWidget::Apply() {
    if (!Changed()) {
        return false;
    }
    const bool remember = remember_->isChecked();
    lastOk_ = false;
    lastReport_.clear();
    if (!forgetting_ && !saved_) {
        // Ticked: only the choice is written; the login is saved when the user next logs in.
        QSettings file(settingsPath_, QSettings::IniFormat);
        SetRememberLogin(file, true);
        saved_ = true;
        lastOk_ = file.status() == QSettings::NoError;
        lastReport_ = lastOk_ ? QStringLiteral("已开启记住登录") : QString();
        status_->setText(lastOk_ ? QString() : QStringLiteral("无法写入设置文件。"));
        status_->setVisible(!lastOk_);
        emit settled();
        return true;
    }
    SetBusy(true);
    status_->setText(QStringLiteral("正在从系统密钥环中删除记住的登录…"));
    status_->setToolTip({});
    status_->show();
    QPointer<RememberLoginWidget> self(this);
    ForgetLogin(settingsPath_, [self, settingsPath = settingsPath_, remember](const VaultResult& result) {
        const bool deleted = result.ok() || result.status == VaultResult::Status::NotFound;
        if (deleted && remember) {
            // Forgotten, and remembered again from the next login on.
            QSettings file(settingsPath, QSettings::IniFormat);
            SetRememberLogin(file, true);
        }
        if (self) {
            self->Deleted(result, remember);
        }
    });
    return true;
}

void RememberLoginWidget::Deleted(const VaultResult& result, bool remember) {
    lastOk_ = result.ok() || result.status == VaultResult::Status::NotFound;
    const bool forgetting = forgetting_;
    forgetting_ = false;
    if (lastOk_) {
        saved_ = remember;
        lastReport_ = forgetting ? QStringLiteral("已忘记登录（已从系统密钥环中删除）")
                                 : QStringLiteral("已不再记住登录（已从系统密钥环中删除）");
        status_->setText({});
        status_->hide();
    } else {
        // The keyring still holds the login and the file still says so: the box shows that.
        {
            const QSignalBlocker quiet(remember_);
            remember_->setChecked(saved_);
        }
        status_->setText(result.status == VaultResult::Status::Unavailable
                             ? QStringLiteral("未能删除记住的登录：找不到系统密钥环。")
                             : QStringLiteral("未能删除记住的登录，它仍保存在系统密钥环中（密钥环可能已锁定）。"));
        status_->setToolTip(PlainToolTip(result.error));
        status_->show();
    }
    SetBusy(false);
    emit edited();
    emit settled();
}

} // namespace app
