#pragma once

// "每天定时运行…": a tick and a time of day that install or remove the systemd user timer of the
// unattended run. Meant for the settings dialog.

#include <QString>
#include <QWidget>

#include "schedule/DailyTimer.h"

class QCheckBox;
class QLabel;
class QTimeEdit;

namespace app {

class DailyRunWidget : public QWidget {
    Q_OBJECT

public:
    // `timer` says where the unit files go and which systemctl is called; `program` is the
    // absolute path that the service runs with --auto.
    DailyRunWidget(schedule::DailyTimer timer, QString program, QWidget* parent = nullptr);

    QCheckBox* Toggle() const { return toggle_; }
    QTimeEdit* Time() const { return time_; }
    QLabel* Status() const { return status_; }

    // The user's words for an outcome of the timer.
    static QString Describe(const schedule::TimerOutcome& outcome);

private:
    void Apply();

    schedule::DailyTimer timer_;
    QString program_;
    QCheckBox* toggle_;
    QTimeEdit* time_;
    QLabel* status_;
};

// The widget for this user's own timer (~/.config/systemd/user) and this very program.
DailyRunWidget* MakeDailyRunWidget(QWidget* parent = nullptr);

} // namespace app
