#pragma once

// "设置": the tick rules (with ticking by odds), the pauses, the guard, the login and the daily
// run. Values outside their ranges cannot be typed (spin boxes), and a lower bound can never stand
// above its upper bound.

#include <QDialog>
#include <QStringList>

#include "collect/RunSettings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace app {

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    enum Page { RulesPage = 0, PacingPage = 1, GuardPage = 2, AssistantPage = 3 };

    // `historyAvailable` false greys the rule that needs the history; `badValues` names the values
    // of the file that were read as their defaults.
    SettingsDialog(const collect::RunSettings& current, bool historyAvailable, const QStringList& badValues,
                   QWidget* parent = nullptr);

    void ShowPage(Page page);
    // The values as the dialog shows them.
    collect::RunSettings Result() const;

private:
    struct Bound {
        QCheckBox* on = nullptr;
        QDoubleSpinBox* value = nullptr;
    };
    Bound AddBound(QWidget* page, const QString& name, const QString& caption, double max, int decimals,
                   const QString& unit);
    void Fill(const collect::RunSettings& s);
    // The remembered login and the daily run: they take effect at once, not with OK.
    QWidget* AssistantTab();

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
};

} // namespace app
