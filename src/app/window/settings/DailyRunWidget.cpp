/*
 * Builds the daily-run row: a check box and a time edit that mirror the installed timer, a status
 * line, and a line for what OK will change. The constructor starts a probe on a one-thread pool
 * through RunTimerWork. Probed then records whether systemctl works and what is installed, and
 * ShowInstalled syncs the controls to that before ShowStatus and ShowPending redraw the labels.
 * Apply takes the shown tick and time, runs Enable or Disable on the same pool, and ApplyDone
 * updates installed_ and lastApplied_ before emitting settled. busy_ is set while either job runs,
 * and Changed is false then, so a second Apply cannot start over the first.
 */
#include "app/window/settings/DailyRunWidget.h"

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

#include "app/common/PlainToolTip.h"

namespace app {

namespace {

// Decodes bytes from the timer layer with the locale's 8-bit encoding, the same encoding Apply
// uses when it turns program_ into bytes with toLocal8Bit.
QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The pool is created on first use and never deleted, so it outlives every widget that queued work
// on it; WaitForDailyRunWork drains it.
QThreadPool& Pool() {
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
    // QPointer turns null when the widget is destroyed, so a result that arrives after the dialog
    // has closed is dropped instead of reaching a deleted object.
    QPointer<QObject> guard(receiver);
    Pool().start([guard, work = std::move(work), failed = std::move(failed), done = std::move(done)] {
        // Starts from the fallback, so a work() that throws leaves the caller's `failed` value as
        // the result.
        T result = failed;
        // No exception leaves the pool's thread: one is shown as `failed`.
        try {
            result = work();
        } catch (...) {
        }
        // Without an application object there is no event loop to post the result to, so it is
        // discarded.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        // A queued call on the application object runs the lambda on the GUI thread in a later
        // event-loop pass. guard is tested there and not here, because the widget can be deleted
        // between posting and delivery.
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

// Gives one user-facing line per error code; three codes append outcome.detail (a path or text
// from the timer layer) decoded with Local. None gives an empty string, which ShowStatus treats as
// no failure.
QString DailyRunWidget::Describe(const schedule::TimerOutcome& outcome) {
    using schedule::TimerError;
    switch (outcome.error) {
    case TimerError::None:
        return {};
    case TimerError::Unavailable:
        return QStringLiteral("不可用：无法连接用户的 systemd（systemctl --user）。");
    case TimerError::BadTime:
        return QStringLiteral("时间无效。");
    case TimerError::BadProgramPath:
        return QStringLiteral("程序所在的路径无法写入定时任务。");
    case TimerError::NotUtf8Path:
        return QStringLiteral("程序路径含有无法写入定时任务的字符：") + Local(outcome.detail);
    case TimerError::NotExecutable:
        return QStringLiteral("这里没有可以运行的程序：") + Local(outcome.detail);
    case TimerError::UnsafeFolder:
        return QStringLiteral(
                   "其他用户可以改动 %1，定时任务不运行这里的程序；请把程序放到只有你（或系统）能改动的文件夹。")
            .arg(Local(outcome.detail));
    case TimerError::WriteFailed:
        return QStringLiteral("无法写入定时任务的文件。");
    case TimerError::CommandFailed:
        return QStringLiteral("systemctl 执行失败。");
    }
    // Reached only when error holds a value outside the listed enumerators.
    return {};
}

// Trimmed, so a trailing newline from command output does not leave an empty last line in the
// tooltip.
QString DailyRunWidget::Detail(const schedule::TimerOutcome& outcome) {
    return Local(outcome.detail).trimmed();
}

namespace {

// Always two digits each, e.g. {7, 5} gives "07:05".
QString DailyText(schedule::TimeOfDay time) {
    return QTime(time.hour, time.minute).toString(u"HH:mm");
}

} // namespace

DailyRunWidget::DailyRunWidget(schedule::DailyTimer timer, QString program, QWidget* parent)
    : QWidget(parent), timer_(std::move(timer)), program_(std::move(program)) {
    toggle_ = new QCheckBox(QStringLiteral("每天定时运行"), this);
    toggle_->setObjectName(QStringLiteral("选择框_每天定时运行"));
    time_ = new QTimeEdit(this);
    time_->setObjectName(QStringLiteral("时间框_每天定时运行"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    time_->setAccessibleName(QStringLiteral("每天定时运行的时间"));
    // 08:00 is what an empty install shows; ShowInstalled replaces it only when a timer exists.
    time_->setTime(QTime(8, 0));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("标签_每天定时运行"));
    status_->setWordWrap(true);
    // Plain text, so paths or messages containing '<' or '&' are shown as they are and not read as
    // markup.
    status_->setTextFormat(Qt::PlainText);
    pending_ = new QLabel(this);
    pending_->setObjectName(QStringLiteral("标签_每天定时运行_待保存"));
    pending_->setWordWrap(true);
    pending_->setTextFormat(Qt::PlainText);
    pending_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(toggle_);
    row->addWidget(time_);
    row->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(status_);
    column->addWidget(pending_);
    auto* preview =
        new QLabel(QStringLiteral("预览：在终端运行 quorvane --auto --dry-run，只显示会申请哪些商品，不申请。"), this);
    preview->setObjectName(QStringLiteral("标签_预览自动运行"));
    preview->setWordWrap(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(preview);

    // Greyed until the probe answers; while busy_ is set Changed is false, so the dialog's OK does
    // nothing for this widget.
    SetBusy(true);
    status_->setText(QStringLiteral("正在检查定时任务…"));
    RunTimerWork<Probe>(
        this,
        [timer = timer_] {
            return Probe{timer.Installed(), timer.Check()};
        },
        Probe{std::nullopt, {schedule::TimerError::Unavailable, "error"}},
        [this](const Probe& probe) { Probed(probe); });

    // Both controls feed this handler. ShowInstalled blocks their signals while it syncs them, so
    // only the user's edits reach it.
    const auto edited = [this] {
        ShowPending();
        emit this->edited();
    };
    connect(toggle_, &QCheckBox::toggled, this, edited);
    connect(time_, &QTimeEdit::timeChanged, this, edited);
}

// The enabled states are derived from available_ and installed_, so callers set those before
// SetBusy(false), as Probed and ApplyDone do.
void DailyRunWidget::SetBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        toggle_->setEnabled(false);
        time_->setEnabled(false);
        return;
    }
    // Without a user manager an installed timer can still be turned off: that removes its files.
    toggle_->setEnabled(available_ || installed_.has_value());
    time_->setEnabled(available_);
}

// Example: installed at 08:00 with the box ticked and 09:30 shown gives true, and unticking gives
// true. With nothing installed and the box unticked it is false even if the time was edited,
// because a time alone installs nothing.
bool DailyRunWidget::Changed() const {
    if (!probed_ || busy_) {
        return false;
    }
    if (toggle_->isChecked() != installed_.has_value()) {
        return true;
    }
    const QTime t = time_->time();
    return installed_ && !(schedule::TimeOfDay{t.hour(), t.minute()} == *installed_);
}

void DailyRunWidget::ShowInstalled(const QString& failure, const QString& detail) {
    {
        // The controls show what is installed.
        const QSignalBlocker quietToggle(toggle_);
        const QSignalBlocker quietTime(time_);
        toggle_->setChecked(installed_.has_value());
        if (installed_) {
            time_->setTime(QTime(installed_->hour, installed_->minute));
        }
    }
    // failure_ and detail_ persist until the next ShowInstalled, so a later redraw from SetLogin
    // still puts the failure in front of the installed state.
    failure_ = failure;
    detail_ = detail;
    ShowStatus();
    ShowPending();
}

// While busy the status line shows progress text that must not be replaced; the new login_ still
// appears at the next ShowStatus.
void DailyRunWidget::SetLogin(Login login) {
    if (login_ == login) {
        return;
    }
    login_ = login;
    if (probed_ && !busy_) {
        ShowStatus();
    }
}

// Starts with failure_ and then adds the installed state. The "not set" sentence is left out only
// when a failure is shown and systemctl is unavailable, so an unreachable manager with nothing
// installed shows just its reason.
void DailyRunWidget::ShowStatus() {
    QString text = failure_;
    if (installed_) {
        const QString at = DailyText(*installed_);
        switch (login_) {
        case Login::Stored:
            text += QStringLiteral("已设置：每天 %1 运行。").arg(at);
            break;
        case Login::Missing:
            text += QStringLiteral("定时任务已安装（每天 %1），但没有记住的登录：运行将以退出码 3 结束。").arg(at);
            break;
        case Login::Checking:
            text += QStringLiteral("定时任务已安装（每天 %1）；正在查看是否有记住的登录…").arg(at);
            break;
        case Login::Unknown:
            text += QStringLiteral("定时任务已安装（每天 %1）；无法确认是否有记住的登录。").arg(at);
            break;
        }
    } else if (failure_.isEmpty() || available_) {
        text += QStringLiteral("未设置定时运行。");
    }
    status_->setText(text);
    status_->setToolTip(PlainToolTip(detail_));
}

// An empty text hides the label, so nothing shows when the controls match what is installed.
void DailyRunWidget::ShowPending() {
    QString text;
    if (Changed()) {
        const QTime t = time_->time();
        const QString at = DailyText({t.hour(), t.minute()});
        // An unticked box means removal whatever time is shown.
        if (!toggle_->isChecked()) {
            text = QStringLiteral("按“确定”后关闭每天定时运行。");
        } else if (installed_) {
            text = QStringLiteral("按“确定”后改为每天 %1 运行。").arg(at);
        } else {
            text = QStringLiteral("按“确定”后设置为每天 %1 运行。").arg(at);
        }
    }
    pending_->setText(text);
    pending_->setVisible(!text.isEmpty());
}

// Fields are set before ShowInstalled and SetBusy because both read them. When systemctl is
// unavailable, the toggle's tooltip explains why it is greyed.
void DailyRunWidget::Probed(const Probe& probe) {
    probed_ = true;
    available_ = probe.check.ok();
    installed_ = probe.installed;
    if (available_) {
        toggle_->setToolTip(QStringLiteral("每天在所选时间自动运行 quorvane --auto（systemd 用户定时器，"
                                           "错过的时间在开机后补上）"));
        ShowInstalled({}, {});
    } else {
        const QString detail = Detail(probe.check);
        toggle_->setToolTip(
            PlainToolTip(Describe(probe.check) + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail)));
        ShowInstalled(Describe(probe.check), detail);
    }
    // ShowPending runs again now that busy_ is false; the call inside ShowInstalled ran while
    // busy_ was still set.
    SetBusy(false);
    ShowPending();
    emit settled();
}

bool DailyRunWidget::Apply() {
    if (!Changed()) {
        return false;
    }
    // The tick and time are read before SetBusy, so the job uses them as they were when OK was
    // pressed.
    const QTime t = time_->time();
    const bool enable = toggle_->isChecked();
    SetBusy(true);
    pending_->hide();
    status_->setText(enable ? QStringLiteral("正在设置…") : QStringLiteral("正在关闭…"));
    status_->setToolTip({});
    RunTimerWork<Applied>(
        this,
        [timer = timer_, program = program_.toLocal8Bit().toStdString(), enable,
         time = schedule::TimeOfDay{t.hour(), t.minute()}] {
            Applied applied{enable, time, enable ? timer.Enable(time, program) : timer.Disable(), std::nullopt};
            if (!applied.outcome.ok()) {
                // After a failed Enable or Disable, reads again what is installed, so the controls
                // show the real state even if the work got part of the way.
                applied.installed = timer.Installed();
            }
            return applied;
        },
        Applied{enable, {t.hour(), t.minute()}, {schedule::TimerError::CommandFailed, "error"}, std::nullopt},
        [this](const Applied& applied) { ApplyDone(applied); });
    return true;
}

// On success installed_ comes from what was asked and is not read again; on failure it comes from
// the job's reading. SetBusy(false) comes before ShowInstalled, so the ShowPending call inside it
// sees busy_ cleared.
void DailyRunWidget::ApplyDone(const Applied& applied) {
    lastOk_ = applied.outcome.ok();
    if (lastOk_) {
        installed_ = applied.enable ? std::optional<schedule::TimeOfDay>(applied.time) : std::nullopt;
        lastApplied_ = applied.enable ? std::optional<schedule::TimeOfDay>(applied.time) : std::nullopt;
        SetBusy(false);
        ShowInstalled({}, {});
    } else {
        installed_ = applied.installed;
        SetBusy(false);
        ShowInstalled((applied.enable ? QStringLiteral("未能设置定时运行：") : QStringLiteral("未能关闭定时运行：")) +
                          Describe(applied.outcome),
                      Detail(applied.outcome));
    }
    emit settled();
}

// Checking and Unknown both fall to the plain "installed" wording, because neither confirms that
// the run can log in.
QString DailyRunWidget::LastApplyReport() const {
    if (!lastOk_) {
        return {};
    }
    if (!lastApplied_) {
        return QStringLiteral("已关闭每天定时运行");
    }
    // Set only when it can run; otherwise what was done, and what is missing.
    const QString at = DailyText(*lastApplied_);
    switch (login_) {
    case Login::Stored:
        return QStringLiteral("已设置每天 %1 定时运行").arg(at);
    case Login::Missing:
        return QStringLiteral("已安装每天 %1 的定时任务，但没有记住的登录").arg(at);
    default:
        return QStringLiteral("已安装每天 %1 的定时任务").arg(at);
    }
}

namespace {

QString& NamedProgram() {
    static QString program;
    return program;
}

} // namespace

void SetDailyRunProgram(const QString& program) {
    NamedProgram() = program;
}

// An empty name means the running executable's own path.
DailyRunWidget* MakeDailyRunWidget(QWidget* parent) {
    const QString& named = NamedProgram();
    return new DailyRunWidget(schedule::DailyTimer(schedule::UserUnitFolder()),
                              named.isEmpty() ? QCoreApplication::applicationFilePath() : named, parent);
}

// Blocks the calling thread until queued jobs finish. Their results are still only posted, and are
// delivered when the event loop runs again.
void WaitForDailyRunWork() {
    Pool().waitForDone();
}

} // namespace app
