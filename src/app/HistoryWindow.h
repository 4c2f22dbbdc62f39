#pragma once

// "申请记录": past applications as a sortable, filterable table (date range, outcome, title
// words), above it the applications per day of the last 30 days stacked by outcome, and an export
// of what the table shows to CSV. Everything it reads comes from the history thread.

#include <QWidget>
#include <functional>

#include "history/HistoryStore.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace app {

class HistoryModel;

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

    // The filter as the controls set it; applied to the table at once.
    history::ApplicationFilter FilterFromControls() const;
    void ApplyFilter();

    // Writes every row that the filter and order select to `path`; `done` then runs on the GUI
    // thread with whether the file was written.
    void ExportTo(const QString& path, std::function<void(bool)> done = {});

    // Outcomes stacked in the chart, in this order; "" stands for no outcome.
    static const std::vector<std::string>& ChartOutcomes();

signals:
    void chartLoaded();

private:
    void Build();
    void LoadChart();
    void ShowChart(const std::vector<history::DayCount>& days);
    void ChooseExportFile();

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
};

} // namespace app
