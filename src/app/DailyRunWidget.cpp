/*
 * Lets the user install or remove the daily systemd user timer from a tick box and a time field.
 * Every probe and change goes through RunTimerWork onto a one-thread pool, so requests run in the
 * order they were made. The constructor queues a probe and Apply queues an install or removal;
 * their results return on the GUI thread to Probed and ApplyDone. SetBusy greys the controls from
 * the queuing until the result is shown, and settled is emitted each time one is.
 */
#include "app/DailyRunWidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <functional>

namespace app {

namespace {

// Outcome detail bytes are read as local 8-bit text, the same encoding Apply uses for the program
// path.
QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QThreadPool& Pool() {
    // Created once and never deleted here, so it outlives every widget; WaitForDailyRunWork drains
    // it.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread: an install and a removal asked for one after the other keep their order.
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Runs `work` on the timer's thread, then `done` with its result (`failed` when it threw) on the
// GUI thread, unless `receiver` is gone by then.
template <class T>
void RunTimerWork(QObject* receiver, std::function<T()> work, T failed, std::function<void(const T&)> done) {
    // The QPointer turns null when the receiver is destroyed, so a result arriving later is
    // dropped instead of reaching a dead widget.
    QPointer<QObject> guard(receiver);
    Pool().start([guard, work = std::move(work), failed = std::move(failed), done = std::move(done)] {
        // Starting from `failed` means a throwing `work` still yields a result, so `done` runs and
        // the widget leaves its busy state.
        T result = failed;
        // No exception leaves the pool's thread: one is shown as `failed`.
        try {
            result = work();
        } catch (...) {
        }
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no event loop to deliver to, so the result is
        // discarded.
        if (!app) {
            return;
        }
        // Queued onto the application object, so `done` runs on the GUI thread; the guard is
        // tested at delivery, not when queued.
        QMetaObject::invokeMethod(
            app,
            [guard, done, result] {
                if (guard) {
                    done(result);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace

QString DailyRunWidget::Describe(const schedule::TimerOutcome& outcome) {
    using schedule::TimerError;
    // Each enumerator returns; the trailing empty string covers a value outside the enumeration.
    switch (outcome.error) {
    case TimerError::None:
        return {};
    case TimerError::Unavailable:
        return QStringLiteral("不可用：无法连接用户的 systemd（systemctl --user）。") + Local(outcome.detail);
    case TimerError::BadTime:
        return QStringLiteral("时间无效。");
    case TimerError::BadProgramPath:
        return QStringLiteral("程序路径无法写入定时任务：") + Local(outcome.detail);
    case TimerError::NotUtf8Path:
        return QStringLiteral("程序路径含有无法写入定时任务的字符：") + Local(outcome.detail);
    case TimerError::NotExecutable:
        return QStringLiteral("这里没有可以运行的程序：") + Local(outcome.detail);
    case TimerError::UnsafeFolder:
        return QStringLiteral(
                   "其他用户可以改动 %1，定时任务不运行这里的程序；请把程序放到只有你（或系统）能改动的文件夹。")
            .arg(Local(outcome.detail));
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
    // 08:00 is only a default; Probed replaces it with the installed time when there is one.
    time_->setTime(QTime(8, 0));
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
    auto* preview =
        new QLabel(QStringLiteral("预览：在终端运行 quorvane --auto --dry-run，只显示会申请哪些商品，不申请。"), this);
    preview->setObjectName(QStringLiteral("标签_预览自动运行"));
    preview->setWordWrap(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(preview);

    // The controls stay greyed until the probe answers, so a tick cannot start Apply against an
    // unknown state.
    SetBusy(true);
    status_->setText(QStringLiteral("正在检查定时任务…"));
    RunTimerWork<Probe>(
        this,
        [timer = timer_] {
            return Probe{timer.Installed(), timer.Check()};
        },
        Probe{std::nullopt, {schedule::TimerError::Unavailable, "error"}},
        [this](const Probe& probe) { Probed(probe); });

    // Probed sets the tick under a signal blocker, so loading the installed state never fires this
    // connection.
    connect(toggle_, &QCheckBox::toggled, this, &DailyRunWidget::Apply);
    connect(time_, &QTimeEdit::editingFinished, this, [this] {
        // A time edit reinstalls only while the timer is on and no work is under way.
        if (toggle_->isChecked() && !busy_) {
            Apply();
        }
    });
}

void DailyRunWidget::SetBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        toggle_->setEnabled(false);
        time_->setEnabled(false);
        return;
    }
    // Without a user manager an installed timer can still be turned off: that removes its files.
    toggle_->setEnabled(available_ || toggle_->isChecked());
    time_->setEnabled(available_);
}

void DailyRunWidget::Probed(const Probe& probe) {
    // Availability comes only from the manager check; an installed timer may still be found when
    // that check fails.
    available_ = probe.check.ok();
    {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(probe.installed.has_value());
    }
    if (probe.installed) {
        // The field shows the installed time, and the status line below reads it back from there.
        time_->setTime(QTime(probe.installed->hour, probe.installed->minute));
    }
    if (available_) {
        toggle_->setToolTip(QStringLiteral("每天在所选时间自动运行 quorvane --auto（systemd 用户定时器，"
                                           "错过的时间在开机后补上）"));
        status_->setText(probe.installed
                             ? QStringLiteral("已设置：每天 %1 运行。").arg(time_->time().toString(u"HH:mm"))
                             : QString());
    } else {
        // When unavailable, the same reason fills both the tooltip and the status line.
        toggle_->setToolTip(Describe(probe.check));
        status_->setText(Describe(probe.check));
    }
    SetBusy(false);
    emit settled();
}

void DailyRunWidget::Apply() {
    const QTime t = time_->time();
    // Read on the GUI thread; the job gets copies of the time, the tick state and the program
    // path.
    const bool enable = toggle_->isChecked();
    SetBusy(true);
    status_->setText(enable ? QStringLiteral("正在设置…") : QStringLiteral("正在关闭…"));
    RunTimerWork<Applied>(
        this,
        [timer = timer_, program = program_.toLocal8Bit().toStdString(), enable,
         time = schedule::TimeOfDay{t.hour(), t.minute()}] {
            // On success `installed` stays empty because the tick already matches; on failure the
            // timer is asked what is really installed.
            Applied applied{enable, time, enable ? timer.Enable(time, program) : timer.Disable(), std::nullopt};
            if (!applied.outcome.ok()) {
                applied.installed = timer.Installed();
            }
            return applied;
        },
        Applied{enable, {t.hour(), t.minute()}, {schedule::TimerError::CommandFailed, "error"}, std::nullopt},
        [this](const Applied& applied) { ApplyDone(applied); });
}

void DailyRunWidget::ApplyDone(const Applied& applied) {
    if (applied.outcome.ok()) {
        const QTime t(applied.time.hour, applied.time.minute);
        status_->setText(applied.enable ? QStringLiteral("已设置：每天 %1 运行。").arg(t.toString(u"HH:mm"))
                                        : QStringLiteral("已关闭。"));
    } else {
        status_->setText(Describe(applied.outcome));
        // The tick shows what is installed after the failure.
        const QSignalBlocker quiet(toggle_);
        // Blocked so that resetting the tick does not fire toggled and queue another Apply.
        toggle_->setChecked(applied.installed.has_value());
    }
    SetBusy(false);
    emit settled();
}

DailyRunWidget* MakeDailyRunWidget(QWidget* parent) {
    // The service runs this executable's own path, with units in the user's unit folder.
    return new DailyRunWidget(schedule::DailyTimer(schedule::UserUnitFolder()), QCoreApplication::applicationFilePath(),
                              parent);
}

void WaitForDailyRunWork() {
    // Blocks until the one pool thread has run every queued job; the results it queued for the GUI
    // thread are not delivered by this call.
    Pool().waitForDone();
}

} // namespace app
