/*
 * Builds and drives the history window: one scrolling page with a 30-day stacked bar chart, date,
 * outcome and title filters, and two tabs listing applications (HistoryModel) and runs
 * (RunListModel). Every read goes through RunHistoryQuery as a work lambda that captures only the
 * store pointer and copied values, paired with a result lambda that updates the widgets. Changing
 * a control builds an ApplicationFilter in FilterFromControls, hands it to the model and reloads
 * the runs for the same dates. The chart always covers the last 30 days, whatever the filter. A
 * timer polls the store's change mark every few seconds and, when it differs from the last one,
 * reloads the table, chart and runs while keeping the table's scroll position.
 */
#include "app/window/history/HistoryWindow.h"

#include <QBarSet>
#include <QCalendarWidget>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/common/ScreenFit.h"
#include "app/window/OutcomeColors.h"
#include "app/window/history/ExportFile.h"
#include "app/window/history/HistoryModel.h"
#include "app/window/history/RunListModel.h"
#include "history/Csv.h"

namespace app {

namespace {

// Days the chart covers, ending today; SetRange's 30-day button uses the same span, so the table
// can list exactly the days the chart shows.
constexpr int kChartDays = 30;
// Every fifth day carries a date, counted back from today, so that the dates fit any width.
constexpr int kLabelEvery = 5;
// Interval of the change-mark poll that drives CheckForChanges.
constexpr int kPollMs = 3000;
// Most runs LoadRuns asks for; once the list reaches this many, ShowCount says "latest" rather
// than "total".
constexpr int kRunsShown = 1000;
// The from field's minimum date, standing for no lower bound: at this date the field shows its
// special text and FilterFromControls leaves the lower bound unset.
const QDate kNoLowerBound(2000, 1, 1);
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
// A bar's width, in days.
constexpr qreal kBarWidth = 0.7;

// Sum of one day's per-outcome counts, which is the height of that day's stacked bar.
int Total(const std::vector<int>& counts) {
    int total = 0;
    for (const int c : counts) {
        total += c;
    }
    return total;
}

// The y axis' step: 1, 2 or 5 times a power of ten, so that at most five steps reach `highest`.
int AxisStep(int highest) {
    // Tries 1, 2, 5, 10, 20, 50 and so on in turn. Example: for highest 37, the steps 1, 2 and 5
    // fail because 25 < 37, and 10 is returned because 10 × 5 = 50. For highest 0 it returns 1.
    // The product is widened to long long so it cannot wrap at the largest scale.
    for (int scale = 1;; scale *= 10) {
        for (const int step : {1, 2, 5}) {
            if (static_cast<long long>(step) * scale * 5 >= highest) {
                return step * scale;
            }
        }
    }
}

// The empty outcome gets its own label; every other outcome is converted from GBK.
QString OutcomeName(const std::string& outcome) {
    return outcome.empty() ? FromGbk("无明确答复") : FromGbk(outcome);
}

} // namespace

// This order sets the stacking of the chart's bar sets, the outcome combo's entries after "all",
// and the inner index of dayCounts_.
const std::vector<std::string>& HistoryWindow::ChartOutcomes() {
    static const std::vector<std::string> outcomes = {"申请成功", "重复申请", "申请失败", "达到上限", ""};
    return outcomes;
}

HistoryWindow::HistoryWindow(history::HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    // The window is deleted when closed, together with its child widgets and timers.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FromGbk("申请记录"));
    resize(900, 640);
    Build();
    // Over the window it was opened from, and no larger than the screen has room for: on a small
    // screen (a large scale) the window's content scrolls.
    if (parent != nullptr) {
        // Centred on the parent's top-level window, keeping the size just set.
        QRect place(QPoint(), size());
        place.moveCenter(parent->window()->geometry().center());
        setGeometry(place);
    }
    KeepOnScreen(this);
    // Escape and Ctrl+W both close the window, and so delete it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // The chart and the run list start loading at once.
    LoadChart();
    LoadRuns();
    // The first mark, so that the first look compares against what is shown now.
    auto* history = &store_;
    // The work lambda captures the store pointer, not this; the window is touched only in the
    // result lambda.
    RunHistoryQuery<std::string>(
        this, [history] { return history->ChangeMark(); }, [this](std::string mark) { mark_ = std::move(mark); });
}

void HistoryWindow::Build() {
    // Everything lies on one page that scrolls once the window is smaller than its least size.
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);

    // The view starts with no chart of its own data; ShowChart installs one once the counts
    // arrive. The viewport's event filter serves the per-bar tooltips in eventFilter.
    chart_ = new QChartView(this);
    chart_->setMinimumHeight(220);
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setAccessibleName(FromGbk("申请结果图表"));
    chart_->viewport()->setAccessibleName(FromGbk("申请结果图表"));
    chart_->viewport()->installEventFilter(this);
    layout->addWidget(chart_, 2);

    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(FromGbk("从"), this));
    from_ = new QDateEdit(this);
    from_->setCalendarPopup(true);
    // Dates read as in the table.
    from_->setDisplayFormat(kDateFormat);
    // The minimum date doubles as "no limit": starting the field there shows the special-value
    // text.
    from_->setMinimumDate(kNoLowerBound);
    from_->setSpecialValueText(FromGbk("不限"));
    from_->setDate(kNoLowerBound);
    from_->setAccessibleName(FromGbk("起始日期"));
    dates->addWidget(from_);
    dates->addWidget(new QLabel(FromGbk("到"), this));
    // The upper date starts at today, so the default filter reaches through today.
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setCalendarPopup(true);
    to_->setDisplayFormat(kDateFormat);
    to_->setAccessibleName(FromGbk("截止日期"));
    dates->addWidget(to_);
    // The calendars open on this month, whatever the field holds ("不限" is the year 2000).
    from_->calendarWidget()->installEventFilter(this);
    to_->calendarWidget()->installEventFilter(this);
    // Quick ranges. Each button calls SetRange with its value, which sets both dates and applies
    // the filter once.
    const struct {
        const char* text;
        Range range;
    } ranges[] = {
        {"今天", Range::kToday}, {"近 7 天", Range::kWeek}, {"近 30 天", Range::kMonth}, {"全部", Range::kAll}};
    for (const auto& r : ranges) {
        auto* button = new QPushButton(FromGbk(r.text), this);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, range = r.range] { SetRange(range); });
        dates->addWidget(button);
    }
    dates->addStretch(1);
    layout->addLayout(dates);

    tabs_ = new QTabWidget(this);
    tabs_->setAccessibleName(FromGbk("申请记录"));
    auto* applications = new QWidget(tabs_);
    auto* applicationsLayout = new QVBoxLayout(applications);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(FromGbk("结果"), applications));
    outcome_ = new QComboBox(applications);
    outcome_->setAccessibleName(FromGbk("结果"));
    outcome_->view()->setAccessibleName(FromGbk("结果"));
    // Index 0 means any outcome and carries no data. Each later item carries its outcome's text,
    // which FilterFromControls converts back to GBK.
    outcome_->addItem(FromGbk("全部"));
    for (const auto& outcome : ChartOutcomes()) {
        outcome_->addItem(OutcomeName(outcome), FromGbk(outcome));
    }
    filters->addWidget(outcome_);
    filters->addWidget(new QLabel(FromGbk("标题"), applications));
    words_ = new QLineEdit(applications);
    words_->setPlaceholderText(FromGbk("标题中的词，以空格分开"));
    words_->setAccessibleName(FromGbk("标题中的词"));
    filters->addWidget(words_, 1);
    auto* exportButton = new QPushButton(FromGbk("导出 CSV…"), applications);
    filters->addWidget(exportButton);
    applicationsLayout->addLayout(filters);

    model_ = new HistoryModel(store_, this);
    table_ = new QTableView(applications);
    table_->setModel(model_);
    table_->setAccessibleName(FromGbk("申请记录"));
    table_->setSortingEnabled(true);
    // With sorting enabled, a header click calls HistoryModel::sort, which changes the order the
    // store is asked for. The indicator starts on the time column, descending.
    table_->horizontalHeader()->setSortIndicator(HistoryModel::kTime, Qt::DescendingOrder);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setColumnWidth(HistoryModel::kTime, 150);
    table_->setColumnWidth(HistoryModel::kTitle, 300);
    applicationsLayout->addWidget(table_);
    tabs_->addTab(applications, FromGbk("申请"));

    runs_ = new RunListModel(this);
    runTable_ = new QTableView(tabs_);
    runTable_->setModel(runs_);
    runTable_->setAccessibleName(FromGbk("运行记录"));
    runTable_->horizontalHeader()->setStretchLastSection(true);
    runTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    runTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runTable_->verticalHeader()->setDefaultSectionSize(22);
    runTable_->verticalHeader()->hide();
    runTable_->setColumnWidth(RunListModel::kStarted, 150);
    runTable_->setColumnWidth(RunListModel::kKind, 70);
    runTable_->setColumnWidth(RunListModel::kCollected, 50);
    runTable_->setColumnWidth(RunListModel::kApplied, 50);
    runTable_->setColumnWidth(RunListModel::kOutcomes, 330);
    tabs_->addTab(runTable_, FromGbk("运行"));
    layout->addWidget(tabs_, 3);

    status_ = new QLabel(this);
    layout->addWidget(status_);

    // Under the bare headers of an empty table there is nothing to scroll to: no bar then.
    for (QTableView* view : {table_, runTable_}) {
        QAbstractItemModel* rows = view->model();
        const auto bars = [view, rows] {
            // Each reset, insert or removal rechecks the row count, so the horizontal bar comes
            // back as soon as there are rows.
            view->setHorizontalScrollBarPolicy(rows->rowCount() == 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        };
        connect(rows, &QAbstractItemModel::modelReset, view, bars);
        connect(rows, &QAbstractItemModel::rowsInserted, view, bars);
        connect(rows, &QAbstractItemModel::rowsRemoved, view, bars);
        // Run once now so the policy matches the models' current rows.
        bars();
    }

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("滚动区"));
    // A reader hears the window's content by its name; the area itself only scrolls it.
    scroll->setAccessibleName(QStringLiteral("申请记录内容"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized with the area and scrolls only below its minimum size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Typing in the title words applies the filter after 300 ms of quiet; each keystroke restarts
    // the timer.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(300);
    connect(typing_, &QTimer::timeout, this, &HistoryWindow::ApplyFilter);
    connect(words_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    // Outcome and date changes apply at once, without the delay.
    connect(outcome_, &QComboBox::currentIndexChanged, this, &HistoryWindow::ApplyFilter);
    connect(from_, &QDateEdit::dateChanged, this, &HistoryWindow::ApplyFilter);
    connect(to_, &QDateEdit::dateChanged, this, &HistoryWindow::ApplyFilter);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::ChooseExportFile);
    // The count line describes the open tab, so it is redone when the model's count arrives and
    // when the tab changes.
    connect(model_, &HistoryModel::loaded, this, &HistoryWindow::ShowCount);
    connect(tabs_, &QTabWidget::currentChanged, this, &HistoryWindow::ShowCount);

    // Polls the store's change mark for as long as the window exists.
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, &HistoryWindow::CheckForChanges);
    poll_->start();
}

int HistoryWindow::BarAt(const QPoint& viewportPos) const {
    QChart* chart = chart_->chart();
    const QList<QAbstractSeries*> series = chart ? chart->series() : QList<QAbstractSeries*>{};
    if (series.isEmpty()) {
        return -1;
    }
    // The viewport point is mapped to the scene, then to chart item coordinates, then to the
    // series' value space, where x is the day index and y the count.
    const QPointF value = chart->mapToValue(chart->mapFromScene(chart_->mapToScene(viewportPos)), series.first());
    const int index = qRound(value.x());
    // The point must lie within half a bar's width of the nearest day's centre. Example: x 3.3
    // rounds to 3 and is 0.3 away, inside 0.35; x 3.4 is 0.4 away and falls in the gap between
    // bars.
    if (index < 0 || index >= static_cast<int>(dayCounts_.size()) || std::abs(value.x() - index) > kBarWidth / 2) {
        return -1;
    }
    const int total = Total(dayCounts_[static_cast<std::size_t>(index)]);
    // The point must also lie between the axis and the top of that day's stack, so a day with no
    // applications has no bar to hit.
    return value.y() >= 0 && value.y() <= total ? index : -1;
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    // The chart's counts come with the view's own tooltip event, so they stay while the pointer
    // rests on a bar and go when it leaves.
    if (event->type() == QEvent::ToolTip && watched->parent() == chart_) {
        // watched is the viewport, whose parent is the chart view.
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = BarAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            // Off a bar, any tooltip already shown is hidden.
            event->ignore();
        } else {
            QChart* chart = chart_->chart();
            QAbstractSeries* series = chart->series().first();
            const auto corner = [&](qreal x, qreal y) {
                return chart_->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(x, y), series)));
            };
            const int total = Total(dayCounts_[static_cast<std::size_t>(index)]);
            // The bar's rectangle in viewport pixels, built from two value corners. It is
            // normalized because values grow upward while pixels grow downward. QToolTip hides the
            // text once the pointer leaves this rectangle.
            const QRect bar = QRect(corner(index - kBarWidth / 2, total), corner(index + kBarWidth / 2, 0)).normalized();
            // No time limit: the counts go when the pointer leaves the bar.
            QToolTip::showText(help->globalPos(), DayTip(index), chart_->viewport(), bar,
                               std::numeric_limits<int>::max());
        }
        // The tooltip event is consumed either way, so the view shows no tooltip of its own.
        return true;
    }
    // A calendar popup is about to show.
    if (event->type() == QEvent::Show) {
        if (auto* calendar = qobject_cast<QCalendarWidget*>(watched)) {
            const QDate today = QDate::currentDate();
            const QDate shown = calendar->selectedDate();
            // A field at the "no limit" date would open its calendar in that year, so such a
            // calendar opens on today's month instead. A date the user chose keeps its own month.
            if (!shown.isValid() || shown <= kNoLowerBound) {
                calendar->setCurrentPage(today.year(), today.month());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::SetRange(Range range) {
    const QDate today = QDate::currentDate();
    QDate from = kNoLowerBound;
    switch (range) {
    case Range::kToday:
        from = today;
        break;
    case Range::kWeek:
        // Today and the six days before it: seven days.
        from = today.addDays(-6);
        break;
    case Range::kMonth:
        // Thirty days ending today, the same days the chart shows.
        from = today.addDays(-(kChartDays - 1));
        break;
    case Range::kAll:
        break;
    }
    // One reload for both fields.
    const QSignalBlocker blockFrom(from_);
    const QSignalBlocker blockTo(to_);
    from_->setDate(from);
    to_->setDate(today);
    ApplyFilter();
}

history::ApplicationFilter HistoryWindow::FilterFromControls() const {
    history::ApplicationFilter filter;
    // The minimum date means no lower bound, so from is set only for later dates.
    if (from_->date() > kNoLowerBound) {
        filter.from = from_->date().startOfDay().toSecsSinceEpoch();
    }
    // The upper bound is midnight at the start of the day after the chosen one, so the whole
    // chosen day lies before it.
    filter.to = to_->date().addDays(1).startOfDay().toSecsSinceEpoch();
    // Index 0 is "all" and leaves the outcome unset.
    if (outcome_->currentIndex() > 0) {
        filter.outcome = ToGbk(outcome_->currentData().toString());
    }
    // Title words are passed as typed, even when empty.
    filter.titleWords = ToGbk(words_->text());
    return filter;
}

void HistoryWindow::ApplyFilter() {
    // A pending typing delay is dropped, because this call already reads the current text.
    typing_->stop();
    model_->SetFilter(FilterFromControls());
    // The run list follows the same dates.
    LoadRuns();
}

void HistoryWindow::Reload() {
    // The rows come anew; the table stays where the user scrolled it.
    const int scrolled = table_->verticalScrollBar()->value();
    // The connection is kept on the heap so the lambda can disconnect itself. This way the scroll
    // position is restored only on the first loaded signal after this reload.
    auto* connection = new QMetaObject::Connection;
    *connection = connect(model_, &HistoryModel::loaded, this, [this, scrolled, connection] {
        disconnect(*connection);
        delete connection;
        table_->verticalScrollBar()->setValue(scrolled);
    });
    model_->Reload();
    LoadChart();
    LoadRuns();
}

void HistoryWindow::CheckForChanges() {
    // While one query is still on its way, further ticks do nothing, so slow answers never pile
    // up.
    if (checking_) {
        return;
    }
    checking_ = true;
    auto* store = &store_;
    RunHistoryQuery<std::string>(
        this, [store] { return store->ChangeMark(); },
        [this](std::string mark) {
            checking_ = false;
            // Any difference from the last mark seen reloads the table, chart and runs.
            const bool changed = mark != mark_;
            mark_ = std::move(mark);
            if (changed) {
                Reload();
            }
            // Emitted after every answer, whether or not anything changed.
            emit checked(changed);
        });
}

void HistoryWindow::LoadRuns() {
    // Only the filter's dates reach the run query; outcome and title words do not.
    const history::ApplicationFilter filter = FilterFromControls();
    auto* store = &store_;
    RunHistoryQuery<std::vector<history::RunRow>>(
        this, [store, from = filter.from, to = filter.to] { return store->Runs(from, to, kRunsShown); },
        [this](std::vector<history::RunRow> runs) {
            runs_->SetRuns(std::move(runs));
            ShowCount();
            emit runsLoaded();
        });
}

void HistoryWindow::ShowCount() {
    // The line under the tabs counts what the open tab lists.
    if (tabs_->currentWidget() == runTable_) {
        const int shown = runs_->rowCount();
        // Below the limit, every run in the range is listed. At the limit there may be older runs,
        // so the line says "latest".
        status_->setText(shown < kRunsShown ? QStringLiteral("共 %1 次运行").arg(shown)
                                            : QStringLiteral("最近 %1 次运行").arg(shown));
    } else {
        status_->setText(QStringLiteral("共 %1 条申请记录").arg(model_->Total()));
    }
}

void HistoryWindow::LoadChart() {
    auto* store = &store_;
    RunHistoryQuery<std::vector<history::DayCount>>(
        this, [store] { return store->ApplicationsPerDay(kChartDays); },
        [this](std::vector<history::DayCount> days) {
            ShowChart(days);
            emit chartLoaded();
        });
}

QString HistoryWindow::DayTip(int index) const {
    // An index outside the shown days gives an empty text.
    if (index < 0 || index >= static_cast<int>(dayCounts_.size())) {
        return {};
    }
    const auto& counts = dayCounts_[static_cast<std::size_t>(index)];
    QStringList lines{dayNames_.value(index)};
    int total = 0;
    // The tooltip has one line per outcome with a non-zero count, in chart order, then the total.
    // Example: 3 of the first outcome and 1 of the empty one give the date, two count lines and a
    // total of 4.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            lines << OutcomeName(ChartOutcomes()[i]) + FromGbk("：") + QString::number(counts[i]);
            total += counts[i];
        }
    }
    lines << FromGbk("共 ") + QString::number(total) + FromGbk(" 次申请");
    return lines.join(QLatin1Char('\n'));
}

void HistoryWindow::ShowChart(const std::vector<history::DayCount>& days) {
    // Maps each of the last 30 days, as ISO text, to its bar index: the oldest is 0 and today is
    // 29. dayNames_ collects the MM-dd labels in the same order.
    std::map<QString, int> dayIndex;
    const QDate today = QDate::currentDate();
    dayNames_.clear();
    for (int back = kChartDays - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        dayIndex[day.toString(Qt::ISODate)] = static_cast<int>(dayNames_.size());
        dayNames_ << day.toString(QStringLiteral("MM-dd"));
    }
    const auto& outcomes = ChartOutcomes();
    // dayCounts_ is rebuilt from zero: 30 days by the outcomes of ChartOutcomes().
    dayCounts_.assign(kChartDays, std::vector<int>(outcomes.size(), 0));
    for (const auto& d : days) {
        const auto found = dayIndex.find(QString::fromStdString(d.day));
        const auto outcome = std::find(outcomes.begin(), outcomes.end(), d.outcome);
        // Rows for days outside the window, or for outcomes not in the list, are dropped; repeated
        // day and outcome pairs add up.
        if (found != dayIndex.end() && outcome != outcomes.end()) {
            dayCounts_[static_cast<std::size_t>(found->second)][static_cast<std::size_t>(outcome - outcomes.begin())] +=
                d.count;
        }
    }
    // The tallest stacked bar sets the y axis.
    int highest = 0;
    for (const auto& counts : dayCounts_) {
        highest = std::max(highest, Total(counts));
    }

    auto* series = new QStackedBarSeries;
    series->setBarWidth(kBarWidth);
    // One bar set per outcome, stacked in ChartOutcomes() order, each holding that outcome's count
    // for every day.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        auto* set = new QBarSet(OutcomeName(outcomes[i]));
        const QColor fill = OutcomeFillColor(outcomes[i]);
        set->setColor(fill);
        set->setBorderColor(fill);
        QList<qreal> values;
        for (const auto& counts : dayCounts_) {
            values << counts[i];
        }
        set->append(values);
        series->append(set);
    }
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(FromGbk("最近 30 天每天的申请"));
    // Bars stand at 0 .. 29; a date under every fifth, today's last.
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Half a slot of room on each side keeps the first and last bars whole.
    x->setRange(-0.5, kChartDays - 0.5);
    // Starts at (30 − 1) % 5 = 4, so the labels fall on indices 4, 9, 14, 19, 24 and 29, with
    // today last.
    for (int index = (kChartDays - 1) % kLabelEvery; index < kChartDays; index += kLabelEvery) {
        x->append(dayNames_[index], index);
    }
    x->setGridLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    // Example: highest 37 gives step 10 and top (37 + 9) / 10 × 10 = 40; highest 0 gives step 1,
    // and the minimum below makes the top 5.
    const int step = AxisStep(highest);
    // Small counts still get the steps 0 to 5.
    const int top = std::max(5, (highest + step - 1) / step * step);
    y->setRange(0, top);
    y->setTickType(QValueAxis::TicksDynamic);
    // Ticks every step counted from 0, so each label is a whole multiple of the step.
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // Above the bars: the counts' tooltip opens below the pointer, so it never lies over the key.
    chart->legend()->setAlignment(Qt::AlignTop);
    // The view releases the chart it held without deleting it, so the old one is deleted after the
    // swap; BarAt and eventFilter read chart_->chart() and so see the new series.
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    delete old;
}

void HistoryWindow::ExportTo(const QString& path, std::function<void(ExportResult)> done) {
    auto* store = &store_;
    RunHistoryQuery<ExportResult>(
        this,
        [store, filter = model_->Filter(), sort = model_->Sort(), file = path.toStdString()] {
            // The work runs on the history thread with copies of the model's filter and order and
            // of the path, so control changes made meanwhile do not alter this export. An existing
            // file is truncated.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // Columns and cell texts are the table's own, taken from HistoryModel.
            history::CsvWriter csv(out, HistoryModel::Headers());
            // One snapshot: a run recording meanwhile neither repeats a row nor leaves one out.
            const bool read = store->EachApplication(filter, sort, [&csv](const history::ApplicationRow& row) {
                csv.Row(HistoryModel::Cells(row));
                return csv.Good();
            });
            out.flush();
            // Success needs the whole walk to finish and both the writer and the stream to still
            // be good after flushing.
            return ExportResultOf(read && csv.Good() && out.good(), file);
        },
        [this, path, done = std::move(done)](ExportResult result) {
            // On the GUI thread, the count line reports the path or why writing failed; the
            // optional done then gets the same result.
            status_->setText(result.ok ? FromGbk("已导出到 ") + path
                                       : FromGbk("无法写入 ") + path + FromGbk("：") + ExportFailureReason(result));
            if (done) {
                done(result);
            }
        });
}

void HistoryWindow::ChooseExportFile() {
    const QString path = ChooseCsvFile(this, FromGbk("导出申请记录"), FromGbk("申请记录.csv"));
    // An empty path means the dialog was cancelled. Otherwise the export runs and a note on its
    // result is shown when it finishes.
    if (!path.isEmpty()) {
        ExportTo(path, [this, path](ExportResult result) { ShowExportNote(this, path, result); });
    }
}

} // namespace app
