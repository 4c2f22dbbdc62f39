// The history in the windows: the item list's notes, the context-menu actions on a list and a
// history file in a temporary folder, and the "申请记录" window over it.

#include <QBarSet>
#include <QCalendarWidget>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

#include "AppTesting.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/ItemListModel.h"
#include "app/window/OutcomeColors.h"
#include "app/window/history/HistoryActions.h"
#include "app/window/history/HistoryModel.h"
#include "app/window/history/HistoryWindow.h"
#include "app/window/history/RunListModel.h"
#include "history/HistoryStore.h"
#include "support/TempFolder.h"

namespace {

using app::FromGbk;
using testing_support::ShownToolTip;
using testing_support::WaitUntil;

class HistoryAppTest : public ::testing::Test {
protected:
    // The store must open in the fresh temporary folder before any test body runs. An ASSERT
    // inside SetUp ends the test here if the folder cannot hold the history file.
    void SetUp() override { ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen); }
    // Queued background history jobs are drained before windows close. Members are destroyed after
    // TearDown in reverse order (list, store, folder), so no job can still reach them then.
    void TearDown() override {
        app::WaitForHistoryWork();
        testing_support::CloseAllWindows();
    }

    // Records one application outside any run (run id 0) on the short apply path. The message
    // defaults to empty, and ASSERT stops the test if the store refuses the row.
    void Apply(const std::string& id, const std::string& title, const std::string& outcome,
               const std::string& message = "") {
        ASSERT_TRUE(store.RecordApplication(0, {id, title, history::ApplyPath::kShort, outcome, message}));
    }

    // The number column is one-based: row 0 shows "1". The tests call Flush after adding rows and
    // before reading the list back through the model.
    int AddRow(const std::string& id, const std::string& title, bool ticked) {
        const int row = list.Append();
        list.SetCell(row, collect::kColNumber, std::to_string(row + 1));
        list.SetCell(row, collect::kColTitle, title);
        list.SetCell(row, collect::kColId, id);
        list.SetTick(row, ticked);
        return row;
    }

    // Declared first, so it is destroyed last and outlives the store whose file sits inside it.
    testing_support::TempFolder folder;
    history::HistoryStore store;
    app::ItemListModel list;
};

// A title note does two things: the title turns grey and the note becomes the title's tooltip. A
// result-column note only supplies that column's tooltip. Row 1 has no title note, so its title
// tooltip falls back to the title text itself.
TEST_F(HistoryAppTest, NotesGreyTheTitleAndBecomeTooltips) {
    AddRow("1", "面膜", false);
    AddRow("2", "洗发水", false);
    // The notes are set after Flush, on rows the model already shows.
    list.Flush();
    list.SetNote(0, collect::kColTitle, "上次申请：申请成功（2024-05-31 09:05）");
    list.SetNote(1, collect::kColResult, "活动太火爆了，请稍后再试");

    const auto title0 = list.index(0, collect::kColTitle);
    EXPECT_EQ(list.data(title0, Qt::DisplayRole).toString(), FromGbk("面膜"));
    EXPECT_EQ(ShownToolTip(list.data(title0, Qt::ToolTipRole)), FromGbk("上次申请：申请成功（2024-05-31 09:05）"));
    EXPECT_EQ(list.data(title0, Qt::ForegroundRole).value<QBrush>().color(), app::AppliedBeforeTextColor());
    // The outcome column itself stays empty until this run writes it.
    EXPECT_EQ(list.data(list.index(0, collect::kColResult), Qt::DisplayRole).toString(), QString());

    const auto title1 = list.index(1, collect::kColTitle);
    // An invalid foreground value means the view draws the title in its default colour.
    EXPECT_FALSE(list.data(title1, Qt::ForegroundRole).isValid());
    EXPECT_EQ(ShownToolTip(list.data(title1, Qt::ToolTipRole)), FromGbk("洗发水"));
    EXPECT_EQ(ShownToolTip(list.data(list.index(1, collect::kColResult), Qt::ToolTipRole)),
              FromGbk("活动太火爆了，请稍后再试"));

    // Setting an empty note removes both the grey colour and the note tooltip.
    list.SetNote(0, collect::kColTitle, "");
    EXPECT_FALSE(list.data(title0, Qt::ForegroundRole).isValid());
    // After Clear, a new row 0 starts with no notes from the rows that were there before.
    list.Clear();
    AddRow("3", "x", false);
    list.Flush();
    EXPECT_EQ(list.Note(0, collect::kColResult), "");
}

// Each text looks like markup or entities. ShownToolTip compares what the tooltip displays with
// the raw text, so the list and the history model must both show it as plain text. Every text is
// also recorded as the title and message of a new application with ids 1 to 5.
TEST_F(HistoryAppTest, TooltipsShowThePlatformsTextsExactlyAsText) {
    const std::string texts[] = {
        "<b>x</b><img src=\"/etc/x\">",
        "<qt><p style=\"color:red\">big</p>",
        "a  b &amp; &lt;",
        "<!DOCTYPE html><html><body>x</body></html>",
        "plain",
    };
    // Ids 1 to 5 sort the same way whether compared as numbers or as text. So after sorting by id,
    // history row r holds texts[r].
    int id = 0;
    for (const std::string& text : texts) {
        list.Clear();
        AddRow("1", text, false);
        list.Flush();
        // The result note is set before the title note. The first title check therefore sees the
        // fallback to the title text, and the second sees the note (the same string here).
        list.SetNote(0, collect::kColResult, text);
        EXPECT_EQ(ShownToolTip(list.data(list.index(0, collect::kColTitle), Qt::ToolTipRole)), FromGbk(text));
        EXPECT_EQ(ShownToolTip(list.data(list.index(0, collect::kColResult), Qt::ToolTipRole)), FromGbk(text));
        list.SetNote(0, collect::kColTitle, text);
        EXPECT_EQ(ShownToolTip(list.data(list.index(0, collect::kColTitle), Qt::ToolTipRole)), FromGbk(text));
        Apply(std::to_string(++id), text, "申请失败", text);
    }
    // An empty cell shows no tooltip at all.
    EXPECT_EQ(list.data(list.index(0, collect::kColPrice), Qt::ToolTipRole).toString(), QString());

    // The model is built straight over the store, with no window. Its rows load asynchronously, so
    // the count is polled with WaitUntil before any cell is read.
    app::HistoryModel model(store);
    model.sort(app::HistoryModel::kItemId, Qt::AscendingOrder);
    ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == id; }));
    for (int row = 0; row < model.rowCount(); ++row) {
        for (const int column : {app::HistoryModel::kTitle, app::HistoryModel::kMessage}) {
            const auto cell = model.index(row, column);
            // For both the title and the message columns, the tooltip equals the display text.
            EXPECT_EQ(ShownToolTip(model.data(cell, Qt::ToolTipRole)), model.data(cell, Qt::DisplayRole).toString());
            EXPECT_EQ(model.data(cell, Qt::DisplayRole).toString(), FromGbk(texts[row]));
        }
    }
}

// "申请成功" and "重复申请" count as accepted. "申请失败", an empty outcome and id 5 with no history do not.
// Rows 0 and 3 start ticked, so the result shows whether ticks are replaced or only added.
TEST_F(HistoryAppTest, TickNeverAcceptedTicksExactlyTheRowsNeverAccepted) {
    Apply("1", "a", "申请成功");
    Apply("2", "b", "重复申请");
    Apply("3", "c", "申请失败");
    Apply("4", "d", "");
    AddRow("1", "a", true);
    AddRow("2", "b", false);
    AddRow("3", "c", false);
    AddRow("4", "d", true);
    AddRow("5", "e", false);
    list.Flush();

    bool done = false;
    // The action works in the background and calls the callback when it is done. The ticks are
    // read only after that.
    app::TickNeverAccepted(list, store, [&] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    std::string ticks;
    for (int row = 0; row < list.Rows(); ++row) {
        ticks += std::to_string(list.Tick(row));
    }
    // Row 0 was ticked and ends unticked, so the action sets every row's tick rather than only
    // adding ticks.
    EXPECT_EQ(ticks, "00111");
}

// The export is UTF-8 with a leading BOM and CR LF line ends. A title containing a comma and
// quotes is wrapped in quotes, with each inner quote doubled.
TEST_F(HistoryAppTest, ListExportsToCsvWithEveryColumn) {
    AddRow("7", "面膜,\"补水\"", true);
    list.SetCell(0, collect::kColPrice, "9.90");
    list.Flush();
    const std::string path = folder / "list.csv";
    bool ok = false, done = false;
    app::ExportListCsv(list, QString::fromStdString(path), [&](bool written) { ok = written, done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    EXPECT_TRUE(ok);
    const std::string bytes = testing_support::ReadFileBytes(path);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // The three BOM bytes are dropped before the text is split into lines.
    const QStringList lines = QString::fromUtf8(bytes.substr(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3); // header, one row, and the empty text after the last CR LF
    // The header has one field per item column, hence kItemColumnCount - 1 commas.
    EXPECT_EQ(lines[0].count(QLatin1Char(',')), collect::kItemColumnCount - 1);
    // The fields are number 1, the quoted title, empty result and link, id 7, empty image,
    // applicants and units, then price 9.90. That makes nine fields; the tick itself is not
    // written.
    EXPECT_EQ(lines[1], FromGbk("1,\"面膜,\"\"补水\"\"\",,,7,,,,9.90"));
}

// Cells starting with =, + or @ get a leading apostrophe and quotes, so spreadsheets read them as
// text. In the list export "-5" is written unchanged, while in the history export the title "-1+1"
// and the message "=1+1" are both prefixed.
TEST_F(HistoryAppTest, BothExportsWriteFormulasAsText) {
    AddRow("7", "=HYPERLINK(\"http://x/\",\"a\")", false);
    list.SetCell(0, collect::kColApplicants, "+1");
    list.SetCell(0, collect::kColUnits, "-5");
    list.SetCell(0, collect::kColPrice, "@1");
    list.Flush();
    Apply("8", "-1+1", "申请失败", "=1+1");

    const auto exported = [&](auto exportTo) {
        const std::string path = folder / "export.csv";
        bool ok = false, done = false;
        exportTo(QString::fromStdString(path), [&](bool written) { ok = written, done = true; });
        EXPECT_TRUE(WaitUntil([&] { return done; }));
        EXPECT_TRUE(ok);
        return QString::fromUtf8(testing_support::ReadFileBytes(path)).split(QStringLiteral("\r\n")).value(1);
    };
    EXPECT_EQ(exported([&](const QString& path, auto done) { app::ExportListCsv(list, path, done); }),
              QStringLiteral("1,\"'=HYPERLINK(\"\"http://x/\"\",\"\"a\"\")\",,,7,,\"'+1\",-5,\"'@1\""));

    // The window loads its rows asynchronously, so the export waits until the single recorded
    // application is there.
    auto* window = new app::HistoryWindow(store);
    ASSERT_TRUE(WaitUntil([&] { return window->Model().rowCount() == 1; }));
    EXPECT_TRUE(exported([&](const QString& path, auto done) {
                    window->ExportTo(path, done);
                }).endsWith(FromGbk(",8,\"'-1+1\",申请失败,直接申请,\"'=1+1\"")));
    window->close();
}

// The first two entries need rows in the list and the record entry needs an open store. With an
// empty list the first two are off. After Close, ticking (which reads the history) and the record
// are off, while CSV export, which only needs the list, stays on.
TEST_F(HistoryAppTest, MenuEntriesFollowTheHistoryAndTheList) {
    QWidget window;
    // Each action's text gets " (off)" when it is disabled, so one comparison checks both the text
    // and the state.
    const auto texts = [](QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions()) {
            out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return out;
    };
    {
        QMenu menu;
        app::AddHistoryActions(menu, list, store, &window);
        EXPECT_EQ(texts(menu), (QStringList{FromGbk("勾选未申请过的商品 (off)"), FromGbk("导出列表为 CSV… (off)"),
                                            FromGbk("申请记录…")}));
    }
    AddRow("1", "a", false);
    list.Flush();
    {
        QMenu menu;
        app::AddHistoryActions(menu, list, store, &window);
        EXPECT_EQ(texts(menu),
                  (QStringList{FromGbk("勾选未申请过的商品"), FromGbk("导出列表为 CSV…"), FromGbk("申请记录…")}));
        // The third entry opens the record window as a child of the given parent, visible and not
        // modal.
        menu.actions()[2]->trigger();
        auto* history = window.findChild<app::HistoryWindow*>();
        ASSERT_NE(history, nullptr);
        EXPECT_TRUE(history->isVisible());
        EXPECT_FALSE(history->isModal());
    }
    store.Close();
    {
        QMenu menu;
        app::AddHistoryActions(menu, list, store, &window);
        EXPECT_EQ(texts(menu), (QStringList{FromGbk("勾选未申请过的商品 (off)"), FromGbk("导出列表为 CSV…"),
                                            FromGbk("申请记录… (off)")}));
    }
}

// There are 450 applications. Odd i get a "补水面膜" title. i % 3 picks success, failure or an empty
// outcome, and only failures carry a message.
TEST_F(HistoryAppTest, HistoryWindowFiltersSortsChartsAndExports) {
    for (int i = 0; i < 450; ++i) {
        Apply(std::to_string(i), i % 2 ? "补水面膜 " + std::to_string(i) : "洗发水 " + std::to_string(i),
              i % 3 == 0   ? "申请成功"
              : i % 3 == 1 ? "申请失败"
                           : "",
              i % 3 == 1 ? "活动未开始" : "");
    }
    auto* window = new app::HistoryWindow(store);
    bool chart = false;
    QObject::connect(window, &app::HistoryWindow::chartLoaded, [&] { chart = true; });
    window->show();
    auto& model = window->Model();
    ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == 450; }));
    // Newest first; rows beyond the first page come when the view reaches them.
    EXPECT_EQ(model.data(model.index(0, app::HistoryModel::kItemId)).toString(), QStringLiteral("449"));
    // Row 420 holds id 449 - 420 = 29. Reading that cell asks for its page; the value arrives
    // later, so the test polls for it.
    const auto far = model.index(420, app::HistoryModel::kItemId);
    model.data(far);
    ASSERT_TRUE(WaitUntil([&] { return model.data(far).toString() == QStringLiteral("29"); }));

    // The filter keeps failures (i % 3 == 1) whose title holds both words, which are split at a
    // full-width space. That means odd i as well, so i = 1, 7, …, 445, which is (445 - 1) / 6 + 1
    // = 75 rows.
    window->OutcomeBox()->setCurrentIndex(window->OutcomeBox()->findText(FromGbk("申请失败")));
    window->WordsEdit()->setText(FromGbk("补水　面膜"));
    window->ApplyFilter();
    ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == 75; }));
    EXPECT_EQ(model.data(model.index(0, app::HistoryModel::kMessage)).toString(), FromGbk("活动未开始"));

    // Ids are sorted as text: "1" comes first, then "103", "109", and so on. "13" only comes
    // later.
    window->Table()->sortByColumn(app::HistoryModel::kItemId, Qt::AscendingOrder);
    ASSERT_TRUE(WaitUntil([&] { return model.data(model.index(0, app::HistoryModel::kItemId)).toString() == "1"; }));
    EXPECT_EQ(model.data(model.index(1, app::HistoryModel::kItemId)).toString(), QStringLiteral("103"));

    // The export writes just the filtered rows in the table's current order. So its first data
    // line is id 1 and its line count is 75 plus the header and the trailing empty text.
    const std::string path = folder / "history.csv";
    bool ok = false, done = false;
    window->ExportTo(QString::fromStdString(path), [&](bool written) { ok = written, done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    EXPECT_TRUE(ok);
    const std::string bytes = testing_support::ReadFileBytes(path);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const QStringList lines = QString::fromUtf8(bytes.substr(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 1 + 75 + 1);
    EXPECT_EQ(lines[0], FromGbk("时间,商品ID,标题,申请结果,方式,平台消息"));
    EXPECT_TRUE(lines[1].endsWith(FromGbk(",1,补水面膜 1,申请失败,直接申请,活动未开始"))) << lines[1].toStdString();

    // The chart loads separately from the table and says so with chartLoaded.
    ASSERT_TRUE(WaitUntil([&] { return chart; }));
    auto* series = qobject_cast<QStackedBarSeries*>(window->Chart()->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    // There is one bar set per outcome group. Index 0 is success, and indexes 2 and 4 hold the
    // failure and empty-outcome counts. Each group is 450 / 3 = 150, all on day index 29, today.
    ASSERT_EQ(series->count(), 5);
    // Everything was applied for today, the last of the 30 days.
    EXPECT_EQ(series->barSets()[0]->label(), FromGbk("申请成功"));
    EXPECT_EQ(series->barSets()[0]->at(29), 150);
    EXPECT_EQ(series->barSets()[2]->at(29), 150);
    EXPECT_EQ(series->barSets()[4]->at(29), 150);
    // Day 28 (yesterday) has nothing recorded.
    EXPECT_EQ(series->barSets()[0]->at(28), 0);
    window->close();
}

// Today holds 12 applications: 6 success, 3 failure, 1 duplicate, 1 limit and 1 empty outcome.
TEST_F(HistoryAppTest, ChartAtTheDefaultSizeShowsWholeDatesEvenStepsOutcomeColoursAndCountsOnHover) {
    const std::pair<const char*, int> today[] = {
        {"申请成功", 6}, {"申请失败", 3}, {"重复申请", 1}, {"达到上限", 1}, {"", 1}};
    int id = 0;
    for (const auto& [outcome, count] : today) {
        for (int i = 0; i < count; ++i) {
            Apply(std::to_string(++id), "t", outcome);
        }
    }
    auto* window = new app::HistoryWindow(store);
    bool chart = false;
    QObject::connect(window, &app::HistoryWindow::chartLoaded, [&] { chart = true; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitUntil([&] { return chart; }));
    // The label and tick checks below hold for this default size.
    EXPECT_EQ(window->size(), QSize(900, 640));
    // The chart is rendered, queued events run, and it is rendered again. This lets the axis
    // labels settle before the scene's text items are read.
    window->Chart()->grab();
    QCoreApplication::processEvents();
    window->Chart()->grab();

    // Every fifth day back from today carries its date, drawn whole.
    QStringList drawn;
    // Collects the text of every visible text item in the chart scene.
    for (QGraphicsItem* item : window->Chart()->scene()->items()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
            drawn << text->toPlainText();
        }
    }
    const QDate now = QDate::currentDate();
    // Checks back = 0, 5, …, 25: six dates in MM-dd form, each of which must be drawn.
    for (int back = 0; back < 30; back += 5) {
        const QString date = now.addDays(-back).toString(QStringLiteral("MM-dd"));
        EXPECT_TRUE(drawn.contains(date)) << date.toStdString() << " in " << drawn.join(QLatin1Char('|')).toStdString();
    }
    // No label may be cut short with three dots or with the single ellipsis character.
    for (const QString& text : drawn) {
        EXPECT_FALSE(text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026))) << text.toStdString();
    }

    // 12 applications today: steps of 5 up to 15.
    const auto axes = window->Chart()->chart()->axes(Qt::Vertical);
    // There is exactly one vertical axis, a QValueAxis.
    ASSERT_EQ(axes.size(), 1);
    auto* y = qobject_cast<QValueAxis*>(axes.first());
    ASSERT_NE(y, nullptr);
    // With dynamic ticks every 5 from 0, the top is the next multiple of 5 at or above 12, which
    // is 15.
    EXPECT_EQ(y->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(y->tickInterval(), 5);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), 15);

    auto* series = qobject_cast<QStackedBarSeries*>(window->Chart()->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    // Expected colour for each label. The empty outcome appears under the label "无明确答复".
    const std::pair<const char*, QColor> colours[] = {{"申请成功", QColor(0x43, 0xa0, 0x47)},
                                                      {"申请失败", QColor(0xe5, 0x39, 0x35)},
                                                      {"重复申请", QColor(0x8a, 0x8a, 0x8a)},
                                                      {"达到上限", QColor(0xfb, 0x8c, 0x00)},
                                                      {"无明确答复", QColor(0xd0, 0xd0, 0xd0)}};
    for (const auto& [label, colour] : colours) {
        SCOPED_TRACE(label);
        QBarSet* set = nullptr;
        for (QBarSet* s : series->barSets()) {
            // Picks the set whose label matches. If none matches, set stays null and the ASSERT
            // fails.
            set = s->label() == FromGbk(label) ? s : set;
        }
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->color(), colour);
    }
    // The day tip gives the date, the counts in a fixed order and the total. A day with no
    // applications shows only the zero total.
    EXPECT_EQ(window->DayTip(29),
              now.toString(QStringLiteral("MM-dd")) +
                  FromGbk("\n申请成功：6\n重复申请：1\n申请失败：3\n达到上限：1\n无明确答复：1\n共 12 次申请"));
    EXPECT_EQ(window->DayTip(28), now.addDays(-1).toString(QStringLiteral("MM-dd")) + FromGbk("\n共 0 次申请"));

    // The counts come with the view's own tooltip event, which Qt sends again while the pointer
    // rests: they stay for the bar and go off it.
    QWidget* viewport = window->Chart()->viewport();
    // Maps chart values (day, count) to viewport pixels: from series coordinates to chart
    // coordinates, then to the scene, then to the view.
    const auto at = [&](qreal day, qreal count) {
        QChart* chart = window->Chart()->chart();
        return window->Chart()->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(day, count), series)));
    };
    // Sends the same ToolTip help event Qt sends when the pointer rests. It returns the tooltip
    // text if one is visible, otherwise an empty string.
    const auto tipAt = [&](const QPoint& pos) {
        QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QCoreApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Count 6 lies inside today's stack, which is 12 high.
    const QPoint todayBar = at(29, 6);
    EXPECT_EQ(window->BarAt(todayBar), 29);
    // Repeated events, as when the pointer keeps resting, keep the same tip.
    for (int rest = 0; rest < 3; ++rest) {
        EXPECT_EQ(tipAt(todayBar), window->DayTip(29)) << rest;
    }
    EXPECT_EQ(window->BarAt(at(29, 13)), -1); // above the bar
    EXPECT_EQ(window->BarAt(at(28.5, 6)), -1); // between two bars
    // A day without applications has no bar: the counts go.
    tipAt(at(28, 1));
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
    window->close();
}

// Each outcome is coloured by OutcomeTextColor, the same function the list uses. An outcome it
// gives no colour for gets no foreground value, and titles are never coloured here.
TEST_F(HistoryAppTest, OutcomesAreColouredAsInTheListAndDatesReadAsInTheTable) {
    for (const char* outcome : {"申请成功", "申请失败", "重复申请", "达到上限", ""}) {
        Apply("1", "t", outcome);
    }
    auto* window = new app::HistoryWindow(store);
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return window->Model().rowCount() == 5; }));
    auto& model = window->Model();
    // Rows fill in lazily, so the test waits until the first outcome cell has data.
    ASSERT_TRUE(WaitUntil([&] { return model.data(model.index(0, app::HistoryModel::kOutcome)).isValid(); }));
    for (int row = 0; row < 5; ++row) {
        // The shown text is turned back into GBK, the form OutcomeTextColor takes.
        const std::string outcome = app::ToGbk(model.data(model.index(row, app::HistoryModel::kOutcome)).toString());
        SCOPED_TRACE(outcome);
        const QVariant colour = model.data(model.index(row, app::HistoryModel::kOutcome), Qt::ForegroundRole);
        const auto expected = app::OutcomeTextColor(outcome);
        if (expected) {
            EXPECT_EQ(colour.value<QBrush>().color(), *expected);
        } else {
            EXPECT_FALSE(colour.isValid());
        }
        EXPECT_FALSE(model.data(model.index(row, app::HistoryModel::kTitle), Qt::ForegroundRole).isValid());
    }

    const QDate day(2026, 12, 8);
    window->ToEdit()->setDate(day);
    window->FromEdit()->setDate(day);
    for (QDateEdit* edit : {window->FromEdit(), window->ToEdit()}) {
        EXPECT_EQ(edit->text(), QStringLiteral("2026-12-08"));
    }
    // kAll shows "不限" in the From field instead of a date and loads every row. The newest row's
    // time starts with today in yyyy-MM-dd form.
    window->SetRange(app::HistoryWindow::Range::kAll);
    EXPECT_EQ(window->FromEdit()->text(), FromGbk("不限"));
    ASSERT_TRUE(WaitUntil([&] { return model.data(model.index(0, app::HistoryModel::kTime)).isValid(); }));
    const QString time = model.data(model.index(0, app::HistoryModel::kTime)).toString();
    EXPECT_EQ(time.left(10), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    window->close();
}

// Week is today plus the 6 days before it, and month is 30 days ending today. All sets From to its
// minimum date. Each range also resets To to today, even after To was moved 3 days back. The
// model's filter then already equals what the controls describe.
TEST_F(HistoryAppTest, QuickRangesSetBothDatesAndTheCalendarsOpenOnThisMonth) {
    auto* window = new app::HistoryWindow(store);
    window->show();
    const QDate today = QDate::currentDate();
    const struct {
        app::HistoryWindow::Range range;
        QDate from;
    } cases[] = {{app::HistoryWindow::Range::kToday, today},
                 {app::HistoryWindow::Range::kWeek, today.addDays(-6)},
                 {app::HistoryWindow::Range::kMonth, today.addDays(-29)},
                 {app::HistoryWindow::Range::kAll, window->FromEdit()->minimumDate()}};
    for (const auto& c : cases) {
        window->ToEdit()->setDate(today.addDays(-3));
        window->SetRange(c.range);
        EXPECT_EQ(window->FromEdit()->date(), c.from);
        EXPECT_EQ(window->ToEdit()->date(), today);
        const auto filter = window->FilterFromControls();
        EXPECT_EQ(window->Model().Filter().from, filter.from);
        EXPECT_EQ(window->Model().Filter().to, filter.to);
    }
    // "全部" leaves the field at its lowest date; its calendar still opens on today's month.
    QCalendarWidget* calendar = window->FromEdit()->calendarWidget();
    // Selecting the lowest date would normally show its month; the popup still opens on the
    // current month.
    calendar->setSelectedDate(window->FromEdit()->minimumDate());
    calendar->window()->show();
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    calendar->window()->hide();
    window->close();
}

TEST_F(HistoryAppTest, RunsTabListsEachRunAndTheWindowShowsWhatIsRecordedWhileOpen) {
    // This run gets 40 as its second value, which the runs table shows in its second column.
    const std::int64_t window_run = store.BeginRun({history::RunKind::kWindow, 40});
    for (const char* outcome : {"申请成功", "申请成功", "申请失败", ""}) {
        ASSERT_TRUE(store.RecordApplication(window_run, {"1", "t", history::ApplyPath::kShort, outcome, ""}));
    }
    // The run ends with 4 applied and a daily-limit ending, which the table shows as "达到上限".
    ASSERT_TRUE(store.EndRun(window_run, 4, history::RunEnding::kDailyLimit));

    auto* window = new app::HistoryWindow(store);
    bool runs = false;
    QObject::connect(window, &app::HistoryWindow::runsLoaded, [&] { runs = true; });
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return runs && window->Model().rowCount() == 4; }));
    ASSERT_EQ(window->Tabs()->count(), 2);
    EXPECT_EQ(window->Tabs()->tabText(1), FromGbk("运行"));
    const auto cells = [&](int row) {
        QStringList out;
        for (int column = app::RunListModel::kKind; column < app::RunListModel::kColumnCount; ++column) {
            out << window->Runs().data(window->Runs().index(row, column)).toString();
        }
        return out;
    };
    ASSERT_EQ(window->Runs().rowCount(), 1);
    // The summary counts each outcome. The empty outcome is counted as "无明确答复".
    EXPECT_EQ(cells(0), (QStringList{FromGbk("窗口"), "40", "4", FromGbk("申请成功 2，申请失败 1，无明确答复 1"),
                                     FromGbk("达到上限")}));

    // Another process (the unattended run) records: shown at the next look, without reopening.
    history::HistoryStore other;
    ASSERT_EQ(other.Open(folder.Path()).status, history::OpenStatus::kOpen);
    // One application is recorded, but the run has not ended. The table shows 0 applied and "未结束",
    // so the applied count comes from EndRun.
    const std::int64_t unattended = other.BeginRun({history::RunKind::kUnattended, 12});
    ASSERT_TRUE(other.RecordApplication(unattended, {"2", "t", history::ApplyPath::kShort, "重复申请", ""}));
    bool changed = false, looked = false;
    // checked reports, after each look, whether the file had changed.
    QObject::connect(window, &app::HistoryWindow::checked, [&](bool c) { changed = c, looked = true; });
    runs = false;
    // One look reloads both the applications and the runs when something changed.
    window->CheckForChanges();
    ASSERT_TRUE(WaitUntil([&] { return looked && runs && window->Model().rowCount() == 5; }));
    EXPECT_TRUE(changed);
    ASSERT_EQ(window->Runs().rowCount(), 2);
    // Runs are listed newest first.
    EXPECT_EQ(cells(0), (QStringList{FromGbk("自动运行"), "12", "0", FromGbk("重复申请 1"), FromGbk("未结束")}));
    // The line under the tabs counts what the open tab lists.
    EXPECT_EQ(window->CountLine()->text(), FromGbk("共 5 条申请记录"));
    window->Tabs()->setCurrentIndex(1);
    EXPECT_EQ(window->CountLine()->text(), FromGbk("共 2 次运行"));

    // Ending the run changes the file again, so the next look reloads the runs.
    ASSERT_TRUE(other.EndRun(unattended, 1, history::RunEnding::kStoppedByUser));
    looked = runs = false;
    window->CheckForChanges();
    ASSERT_TRUE(WaitUntil([&] { return looked && runs; }));
    EXPECT_EQ(cells(0).last(), FromGbk("已停止"));
    // A third look with nothing new reports no change.
    looked = false;
    window->CheckForChanges();
    ASSERT_TRUE(WaitUntil([&] { return looked; }));
    EXPECT_FALSE(changed);
    window->close();
}

// Each failure carries the errno of the failed write, and ExportFailureReason turns it into a
// sentence.
TEST_F(HistoryAppTest, AnExportThatCannotBeWrittenSaysWhy) {
    AddRow("1", "a", false);
    list.Flush();
    std::filesystem::create_directories(folder / "a-folder");
    const struct {
        std::string path;
        int error;
        const char* reason;
    } cases[] = {
        {folder / "missing/list.csv", ENOENT, "文件夹不存在"},
        {folder / "a-folder", EISDIR, "这是一个文件夹"},
        // A folder that is there but takes no new files answers ENOENT too.
        {"/proc/list.csv", ENOENT, "这个位置不能新建文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool done = false;
        app::ExportResult result;
        // Here the callback takes the full ExportResult, with ok and the error number.
        app::ExportListCsv(list, QString::fromStdString(c.path), [&](app::ExportResult r) { result = r, done = true; });
        ASSERT_TRUE(WaitUntil([&] { return done; }));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(app::ExportFailureReason(result), FromGbk(c.reason));
    }
}

// A second call finds the window already open under the same parent. It reuses it, restores it
// from minimized and shows it, so there is still only one.
TEST_F(HistoryAppTest, OpeningTheRecordAgainBringsTheOpenWindowForward) {
    QWidget main;
    auto* first = app::OpenHistoryWindow(store, &main);
    first->showMinimized();
    auto* second = app::OpenHistoryWindow(store, &main);
    EXPECT_EQ(second, first);
    EXPECT_EQ(main.findChildren<app::HistoryWindow*>().size(), 1);
    EXPECT_FALSE(first->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(first->isVisible());
}

} // namespace
