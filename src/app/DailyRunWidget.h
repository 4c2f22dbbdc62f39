#pragma once

// "每天定时运行…": a tick and a time of day that install or remove the systemd user timer of the
// unattended run. Shown on the settings dialog's login page. systemctl and the unit files are
// worked on a thread of their own, never on the GUI thread: the widget is greyed while that work
// runs and shows its outcome when it arrives.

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

    QCheckBox* Toggle() const { return toggle_; }
    QTimeEdit* Time() const { return time_; }
    QLabel* Status() const { return status_; }
    // Work of this widget is under way (the controls are greyed).
    bool Busy() const { return busy_; }

    // The user's words for an outcome of the timer.
    static QString Describe(const schedule::TimerOutcome& outcome);

signals:
    // The work under way has ended and its outcome is shown.
    void settled();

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
    void Apply();
    void ApplyDone(const Applied& applied);
    void SetBusy(bool busy);

    schedule::DailyTimer timer_;
    QString program_;
    QCheckBox* toggle_;
    QTimeEdit* time_;
    QLabel* status_;
    bool busy_ = false;
    bool available_ = false; // systemctl --user reached the user's manager
};

// The widget for this user's own timer (~/.config/systemd/user) and this very program.
DailyRunWidget* MakeDailyRunWidget(QWidget* parent = nullptr);

// Waits until no timer work is left (tests, and before the program ends).
void WaitForDailyRunWork();

} // namespace app
