#include "app/DailyRunWidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace app {

namespace {

QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QString DailyRunWidget::Describe(const schedule::TimerOutcome& outcome) {
    using schedule::TimerError;
    switch (outcome.error) {
    case TimerError::None:
        return {};
    case TimerError::Unavailable:
        return QStringLiteral("不可用：无法连接用户的 systemd（systemctl --user）。") + Local(outcome.detail);
    case TimerError::BadTime:
        return QStringLiteral("时间无效。");
    case TimerError::BadProgramPath:
        return QStringLiteral("程序路径无法写入定时任务：") + Local(outcome.detail);
    case TimerError::WriteFailed:
        return QStringLiteral("无法写入：") + Local(outcome.detail);
    case TimerError::CommandFailed:
        return QStringLiteral("systemctl 失败：") + Local(outcome.detail);
    }
    return {};
}

DailyRunWidget::DailyRunWidget(schedule::DailyTimer timer, QString program, QWidget* parent)
    : QWidget(parent), timer_(std::move(timer)), program_(std::move(program)) {
    toggle_ = new QCheckBox(QStringLiteral("每天定时运行"), this);
    toggle_->setObjectName(QStringLiteral("选择框_每天定时运行"));
    time_ = new QTimeEdit(this);
    time_->setObjectName(QStringLiteral("时间框_每天定时运行"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("标签_每天定时运行"));
    status_->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->addWidget(toggle_);
    row->addWidget(time_);
    row->addStretch();
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(status_);

    const std::optional<schedule::TimeOfDay> installed = timer_.Installed();
    const schedule::TimeOfDay shown = installed.value_or(schedule::TimeOfDay{8, 0});
    time_->setTime(QTime(shown.hour, shown.minute));
    toggle_->setChecked(installed.has_value());

    const schedule::TimerOutcome check = timer_.Check();
    if (!check.ok()) {
        // An installed timer can still be turned off: that removes its files.
        toggle_->setEnabled(installed.has_value());
        time_->setEnabled(false);
        toggle_->setToolTip(Describe(check));
        status_->setText(Describe(check));
    } else {
        toggle_->setToolTip(QStringLiteral("每天在所选时间自动运行 quorvane --auto（systemd 用户定时器，"
                                           "错过的时间在开机后补上）"));
    }
    connect(toggle_, &QCheckBox::toggled, this, &DailyRunWidget::Apply);
    connect(time_, &QTimeEdit::editingFinished, this, [this] {
        if (toggle_->isChecked()) {
            Apply();
        }
    });
}

void DailyRunWidget::Apply() {
    const QTime t = time_->time();
    const schedule::TimerOutcome outcome =
        toggle_->isChecked() ? timer_.Enable({t.hour(), t.minute()}, program_.toLocal8Bit().toStdString())
                             : timer_.Disable();
    if (outcome.ok()) {
        status_->setText(toggle_->isChecked() ? QStringLiteral("已设置：每天 %1 运行。").arg(t.toString(u"HH:mm"))
                                              : QStringLiteral("已关闭。"));
        return;
    }
    status_->setText(Describe(outcome));
    // The tick shows what is installed after the failure.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(timer_.Installed().has_value());
}

DailyRunWidget* MakeDailyRunWidget(QWidget* parent) {
    return new DailyRunWidget(schedule::DailyTimer(schedule::UserUnitFolder()), QCoreApplication::applicationFilePath(),
                              parent);
}

} // namespace app
