#pragma once

// "每天定时运行…": a tick and a time of day that install or remove the systemd user timer of the
// unattended run. Shown on the settings dialog's login page. Changing them changes nothing on disk:
// Apply (the dialog's OK) does. systemctl and the unit files are worked on a thread of their own,
// never on the GUI thread: the widget is greyed while that work runs and shows its outcome when it
// arrives. The status line always says what is installed, and calls the daily run set only when
// it can run: a login is remembered for it too (SetLogin).

#include <QString>
#include <QWidget>
#include <optional>

#include "schedule/DailyTimer.h"

class QCheckBox;
class QLabel;
class QTimeEdit;

namespace app {

class DailyRunWidget : public QWidget {
    Q_OBJECT

public:
    // `timer` says where the unit files go and which systemctl is called; `program` is the
    // absolute path that the service runs with --auto. What is installed and whether systemctl
    // reaches the user's manager is found out at once, in the background.
    DailyRunWidget(schedule::DailyTimer timer, QString program, QWidget* parent = nullptr);

    // Whether the unattended run finds a remembered login; until told, the widget says it checks.
    enum class Login { Checking, Stored, Missing, Unknown };
    void SetLogin(Login login);

    QCheckBox* Toggle() const { return toggle_; }
    QTimeEdit* Time() const { return time_; }
    // What is installed, and why the last work failed (systemctl's own words in its tooltip).
    QLabel* Status() const { return status_; }
    // What OK will change, empty when nothing.
    QLabel* Pending() const { return pending_; }
    // Work of this widget is under way (the controls are greyed).
    bool Busy() const { return busy_; }

    // The tick or the time shown differs from what is installed.
    bool Changed() const;
    // Installs, moves or removes the timer as shown; settled() follows. False (and nothing starts)
    // when nothing changed or work is under way.
    bool Apply();
    // Whether the last Apply succeeded.
    bool LastApplyOk() const { return lastOk_; }
    // What the last successful Apply did, in the user's words, with the login as it is now.
    QString LastApplyReport() const;

    // The user's words for an outcome of the timer; the system's own words are left to Detail.
    static QString Describe(const schedule::TimerOutcome& outcome);
    static QString Detail(const schedule::TimerOutcome& outcome);

signals:
    // The work under way has ended and its outcome is shown.
    void settled();
    // The tick or the time shown has changed.
    void edited();

private:
    struct Probe {
        std::optional<schedule::TimeOfDay> installed;
        schedule::TimerOutcome check;
    };
    struct Applied {
        bool enable = false;
        schedule::TimeOfDay time;
        schedule::TimerOutcome outcome;
        std::optional<schedule::TimeOfDay> installed; // after a failure
    };

    void Probed(const Probe& probe);
    void ApplyDone(const Applied& applied);
    void SetBusy(bool busy);
    // The status line from what is installed, after `failure` when not empty.
    void ShowInstalled(const QString& failure, const QString& detail);
    void ShowStatus();
    void ShowPending();

    schedule::DailyTimer timer_;
    QString program_;
    QCheckBox* toggle_;
    QTimeEdit* time_;
    QLabel* status_;
    QLabel* pending_;
    bool busy_ = false;
    bool probed_ = false;
    bool available_ = false; // systemctl --user reached the user's manager
    std::optional<schedule::TimeOfDay> installed_;
    Login login_ = Login::Checking;
    QString failure_; // why the last work failed, shown before what is installed
    QString detail_;
    bool lastOk_ = false;
    std::optional<schedule::TimeOfDay> lastApplied_; // what the last successful Apply installed
};

// The widget for this user's own timer (~/.config/systemd/user) and the program the timer starts:
// this very program unless SetDailyRunProgram named another.
DailyRunWidget* MakeDailyRunWidget(QWidget* parent = nullptr);

// The program the daily timer is to start; empty for this very program. Tests whose own program
// lies where the timer would rightly refuse it (a folder others can write) name one that passes.
void SetDailyRunProgram(const QString& program);

// Waits until no timer work is left (tests, and before the program ends).
void WaitForDailyRunWork();

} // namespace app
