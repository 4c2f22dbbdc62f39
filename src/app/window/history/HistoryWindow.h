#pragma once

// "申请记录": past applications as a sortable, filterable table (date range, outcome, title
// words), beside it the apply runs of the same dates, above them the applications per day of the
// last 30 days stacked by outcome, and an export of what the table shows to CSV. Everything it
// reads comes from the history thread, which it asks every few seconds whether anything was
// recorded since (by this program or the unattended run), and shows it when so.

#include <QWidget>
#include <functional>

#include "history/HistoryStore.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTimer;

namespace app {

class HistoryModel;
class RunListModel;
struct ExportResult;

class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    explicit HistoryWindow(history::HistoryStore& store, QWidget* parent = nullptr);

    HistoryModel& Model() const { return *model_; }
    QTableView* Table() const { return table_; }
    QChartView* Chart() const { return chart_; }
    QComboBox* OutcomeBox() const { return outcome_; }
    QLineEdit* WordsEdit() const { return words_; }
    QDateEdit* FromEdit() const { return from_; }
    QDateEdit* ToEdit() const { return to_; }
    QTabWidget* Tabs() const { return tabs_; }
    QLabel* CountLine() const { return status_; }
    QTableView* RunTable() const { return runTable_; }
    RunListModel& Runs() const { return *runs_; }

    enum class Range { kToday, kWeek, kMonth, kAll };
    // Sets both date fields to a quick range ending today.
    void SetRange(Range range);

    // Asks the history whether anything was recorded since the last look and reloads when so.
    void CheckForChanges();
    // The chart's hover text of the day `index` (0: the oldest shown).
    QString DayTip(int index) const;
    // The day (0: the oldest shown) whose bar is under a point of the chart view's viewport; -1
    // for none.
    int BarAt(const QPoint& viewportPos) const;

    // The filter as the controls set it; applied to the table at once.
    history::ApplicationFilter FilterFromControls() const;
    void ApplyFilter();

    // Writes every row that the filter and order select to `path`; `done` then runs on the GUI
    // thread with whether the file was written.
    void ExportTo(const QString& path, std::function<void(ExportResult)> done = {});

    // Outcomes stacked in the chart, in this order; "" stands for no outcome.
    static const std::vector<std::string>& ChartOutcomes();

signals:
    void chartLoaded();
    void runsLoaded();
    // A look for changes found some and reloaded (or found none).
    void checked(bool changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void LoadChart();
    void LoadRuns();
    void ShowCount();
    void ShowChart(const std::vector<history::DayCount>& days);
    void ChooseExportFile();
    void Reload();

    history::HistoryStore& store_;
    HistoryModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QChartView* chart_ = nullptr;
    QComboBox* outcome_ = nullptr;
    QLineEdit* words_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* typing_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* runTable_ = nullptr;
    RunListModel* runs_ = nullptr;
    QTimer* poll_ = nullptr;
    std::string mark_;
    bool checking_ = false;
    // The chart's counts: per day shown, per outcome of ChartOutcomes().
    std::vector<std::vector<int>> dayCounts_;
    QStringList dayNames_;
};

} // namespace app
