/*
 * Builds the window for past applications: a stacked bar chart of the last kChartDays days on top,
 * then a row of filter controls, then a sortable table backed by HistoryModel. Reads from the
 * store go through RunHistoryQuery. Its first lambda does the query, and its second gets the
 * result back in this window. The chart loads once, at construction; an export runs each time one
 * is asked for. Every change to a filter control ends in ApplyFilter, which rebuilds the whole
 * filter from the controls and gives it to the model.
 */
#include "app/HistoryWindow.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <fstream>
#include <map>

#include "app/GbkQt.h"
#include "app/HistoryModel.h"
#include "app/HistoryWork.h"
#include "history/Csv.h"

namespace app {

namespace {

// Number of days the chart shows, counted back from today with today included; it is also the
// number of days asked of the store.
constexpr int kChartDays = 30;
// The from-edit's minimum date. While the edit sits on it, the edit shows its special text and
// FilterFromControls sets no lower bound.
const QDate kNoLowerBound(2000, 1, 1);

} // namespace

// The order here is both the stacking order of the bar sets and the combo order after the leading
// "all" entry, so combo index i maps to entry i-1 here.
const std::vector<std::string>& HistoryWindow::ChartOutcomes() {
    static const std::vector<std::string> outcomes = {"申请成功", "重复申请", "申请失败", "达到上限", ""};
    return outcomes;
}

HistoryWindow::HistoryWindow(history::HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FromGbk("申请记录"));
    resize(900, 640);
    // Build must run before LoadChart, because ShowChart later replaces the chart inside chart_,
    // which Build creates.
    Build();
    LoadChart();
}

void HistoryWindow::Build() {
    auto* layout = new QVBoxLayout(this);

    chart_ = new QChartView(this);
    chart_->setMinimumHeight(220);
    chart_->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(chart_, 2);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(FromGbk("从"), this));
    from_ = new QDateEdit(this);
    from_->setCalendarPopup(true);
    from_->setMinimumDate(kNoLowerBound);
    from_->setSpecialValueText(FromGbk("不限"));
    from_->setDate(kNoLowerBound);
    filters->addWidget(from_);
    filters->addWidget(new QLabel(FromGbk("到"), this));
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setCalendarPopup(true);
    filters->addWidget(to_);
    filters->addWidget(new QLabel(FromGbk("结果"), this));
    outcome_ = new QComboBox(this);
    outcome_->addItem(FromGbk("全部"));
    for (const auto& outcome : ChartOutcomes()) {
        // The item data keeps the raw outcome, so the entry for no outcome carries an empty string
        // while its label reads differently.
        outcome_->addItem(FromGbk(outcome.empty() ? "无结果" : outcome), FromGbk(outcome));
    }
    filters->addWidget(outcome_);
    filters->addWidget(new QLabel(FromGbk("标题"), this));
    words_ = new QLineEdit(this);
    words_->setPlaceholderText(FromGbk("标题中的词，以空格分开"));
    filters->addWidget(words_, 1);
    auto* exportButton = new QPushButton(FromGbk("导出 CSV…"), this);
    filters->addWidget(exportButton);
    layout->addLayout(filters);

    model_ = new HistoryModel(store_, this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setSortingEnabled(true);
    // Sorting is already enabled, so moving the indicator makes the view sort the model by time,
    // newest first, from the start.
    table_->horizontalHeader()->setSortIndicator(HistoryModel::kTime, Qt::DescendingOrder);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setColumnWidth(HistoryModel::kTime, 150);
    table_->setColumnWidth(HistoryModel::kTitle, 300);
    layout->addWidget(table_, 3);

    status_ = new QLabel(this);
    layout->addWidget(status_);

    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    // Each keystroke restarts this single-shot timer, so the filter is applied once, after the
    // text has been still for 300 ms, rather than on every key.
    typing_->setInterval(300);
    connect(typing_, &QTimer::timeout, this, &HistoryWindow::ApplyFilter);
    connect(words_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    connect(outcome_, &QComboBox::currentIndexChanged, this, &HistoryWindow::ApplyFilter);
    connect(from_, &QDateEdit::dateChanged, this, &HistoryWindow::ApplyFilter);
    connect(to_, &QDateEdit::dateChanged, this, &HistoryWindow::ApplyFilter);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::ChooseExportFile);
    connect(model_, &HistoryModel::loaded, this,
            [this] { status_->setText(FromGbk("共 ") + QString::number(model_->Total()) + FromGbk(" 条")); });
}

history::ApplicationFilter HistoryWindow::FilterFromControls() const {
    history::ApplicationFilter filter;
    // The test is strictly after the bound, so on kNoLowerBound itself `from` stays unset.
    if (from_->date() > kNoLowerBound) {
        filter.from = from_->date().startOfDay().toSecsSinceEpoch();
    }
    // The end is the start of the following day, so the whole chosen day is inside the range:
    // choosing day D gives the midnight that begins D+1.
    filter.to = to_->date().addDays(1).startOfDay().toSecsSinceEpoch();
    // Index 0 is "all" and leaves outcome unset; the last entry sets outcome to the empty string.
    if (outcome_->currentIndex() > 0) {
        filter.outcome = ToGbk(outcome_->currentData().toString());
    }
    filter.titleWords = ToGbk(words_->text());
    return filter;
}

void HistoryWindow::ApplyFilter() {
    // Stops a pending typing timeout, so a change applied now is not applied a second time when
    // the timer fires.
    typing_->stop();
    model_->SetFilter(FilterFromControls());
}

void HistoryWindow::LoadChart() {
    auto* store = &store_;
    // The query lambda captures only the store's address; `this` is used only in the result
    // lambda.
    RunHistoryQuery<std::vector<history::DayCount>>(
        this, [store] { return store->ApplicationsPerDay(kChartDays); },
        [this](std::vector<history::DayCount> days) {
            ShowChart(days);
            emit chartLoaded();
        });
}

void HistoryWindow::ShowChart(const std::vector<history::DayCount>& days) {
    QStringList labels;
    std::map<QString, int> dayIndex;
    const QDate today = QDate::currentDate();
    // Columns run oldest first: with 30 days, back 29 is column 0 and today is column 29. The ISO
    // key is what each DayCount's day is matched against.
    for (int back = kChartDays - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        dayIndex[day.toString(Qt::ISODate)] = static_cast<int>(labels.size());
        labels << day.toString(QStringLiteral("MM-dd"));
    }
    auto* series = new QStackedBarSeries;
    for (const auto& outcome : ChartOutcomes()) {
        auto* set = new QBarSet(FromGbk(outcome.empty() ? "无结果" : outcome));
        QList<qreal> values(labels.size(), 0);
        // Rows whose day falls outside the window, or whose outcome is not in ChartOutcomes, add
        // to no bar; counts for the same day and outcome are summed.
        for (const auto& d : days) {
            const auto found = dayIndex.find(QString::fromStdString(d.day));
            if (d.outcome == outcome && found != dayIndex.end()) {
                values[found->second] += d.count;
            }
        }
        set->append(values);
        series->append(set);
    }
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(FromGbk("最近 30 天每天的申请"));
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignRight);
    // setChart releases the previous chart without deleting it, so it is deleted here once the new
    // chart is in place.
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    delete old;
}

void HistoryWindow::ExportTo(const QString& path, std::function<void(bool)> done) {
    auto* store = &store_;
    RunHistoryQuery<bool>(
        this,
        [store, filter = model_->Filter(), sort = model_->Sort(), file = path.toStdString()] {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            history::CsvWriter csv(out, HistoryModel::Headers());
            // One snapshot: a run recording meanwhile neither repeats a row nor leaves one out.
            const bool read = store->EachApplication(filter, sort, [&csv](const history::ApplicationRow& row) {
                csv.Row(HistoryModel::Cells(row));
                return csv.Good();
            });
            out.flush();
            // Success needs the store read, the CSV writer and the stream all to be good after the
            // flush.
            return read && csv.Good() && out.good();
        },
        [this, path, done = std::move(done)](bool ok) {
            // This text replaces the row count set on the model's loaded signal; whichever comes
            // later stays.
            status_->setText(ok ? FromGbk("已导出到 ") + path : FromGbk("无法写入 ") + path);
            if (done) {
                done(ok);
            }
        });
}

void HistoryWindow::ChooseExportFile() {
    const QString path = QFileDialog::getSaveFileName(this, FromGbk("导出申请记录"), FromGbk("申请记录.csv"),
                                                      FromGbk("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) {
        ExportTo(path);
    }
}

} // namespace app
