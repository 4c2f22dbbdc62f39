#pragma once

// "设置": the tick rules (with ticking by odds), the pauses, the guard, the login and the daily
// run, and the window. Values outside their ranges cannot be typed (spin boxes), and a lower bound
// can never stand above its upper bound. Nothing changes before OK: the login and the daily run are
// applied then too, and the dialog stays open, on their page, when one of them failed; Cancel
// leaves everything as it was.

#include <QDialog>
#include <QStringList>

#include "collect/RunSettings.h"

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace app {

class DailyRunWidget;
class RememberLoginWidget;

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    enum Page { RulesPage = 0, PacingPage = 1, GuardPage = 2, AssistantPage = 3, WindowPage = 4 };

    // `historyAvailable` false greys the rule that needs the history; `badValues` names the values
    // of the file that were read as their defaults.
    SettingsDialog(const collect::RunSettings& current, bool historyAvailable, const QStringList& badValues,
                   QWidget* parent = nullptr);

    void ShowPage(Page page);
    // The values as the dialog shows them.
    collect::RunSettings Result() const;

    // "关闭主窗口时打开使用说明".
    void SetOpenUsageOnClose(bool on);
    bool OpenUsageOnClose() const;

    // Opened to tick by the rules: the title and the OK button say that OK ticks the list.
    void SetTicksOnAccept(bool ticks);

    // What OK did to the login and the daily run, in the user's words; empty when nothing.
    QString Report() const { return report_; }

    RememberLoginWidget* Login() const { return login_; }
    DailyRunWidget* Daily() const { return daily_; }

public slots:
    // Starts the login's and the daily run's work when the page changed them and closes once it
    // has succeeded; stays open, on that page, when it failed.
    void accept() override;
    // Ignored while that work runs: what it does cannot be taken back.
    void reject() override;

private:
    struct Bound {
        QCheckBox* on = nullptr;
        QDoubleSpinBox* value = nullptr;
    };
    Bound AddBound(QWidget* page, const QString& name, const QString& caption, double max, int decimals,
                   const QString& unit, bool shortDecimals = false);
    void Fill(const collect::RunSettings& s);
    // The remembered login and the daily run, applied with OK.
    QWidget* AssistantTab();
    QWidget* WindowTab();
    void UpdateWarning();
    // The login's or the daily run's work has ended.
    void Settled();

    QTabWidget* pages_ = nullptr;
    QLabel* note_ = nullptr;
    Bound priceFrom_, priceTo_, unitsFrom_, unitsTo_, applicants_, ratio_;
    QLineEdit* anyOf_ = nullptr;
    QLineEdit* noneOf_ = nullptr;
    QCheckBox* skipApplied_ = nullptr;
    QCheckBox* firstRow_ = nullptr;
    QCheckBox* afterCollect_ = nullptr;
    QDoubleSpinBox* rowMin_ = nullptr;
    QDoubleSpinBox* rowMax_ = nullptr;
    QDoubleSpinBox* pagePause_ = nullptr;
    QCheckBox* guardOn_ = nullptr;
    QSpinBox* guardK_ = nullptr;
    QCheckBox* oddsInAutoRun_ = nullptr;
    QSpinBox* oddsLimit_ = nullptr;
    QCheckBox* openUsage_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QWidget* assistant_ = nullptr;
    RememberLoginWidget* login_ = nullptr;
    DailyRunWidget* daily_ = nullptr;
    QLabel* warning_ = nullptr;
    bool applying_ = false;
    bool starting_ = false;
    bool appliedLogin_ = false;
    bool appliedDaily_ = false;
    QString report_;
};

} // namespace app
