// The history in the main window against the simulated platform: the file opened at start-up in
// its data folder, the list's context menu, the tooltips a collection and an apply run leave, the
// message about a file that cannot be used, and the file closed after the runs when the window goes.

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "MainWindowFixture.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/OutcomeColors.h"
#include "app/window/QtToolkit.h"
#include "app/window/history/HistoryActions.h"
#include "app/window/history/HistoryModel.h"
#include "app/window/history/HistoryWindow.h"
#include "app/window/history/RunListModel.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/FullDisk.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using app::FromGbk;
using collect::kItemList;
using testing_support::ApplyAnswer;
using testing_support::ShownToolTip;
using testing_support::Simulator;
using testing_support::WaitUntil;

// A fixed value the earlier store's clock returns, so the expected note can be built from the same
// time.
constexpr std::int64_t kEarlier = 1'717'000'000;

class MainWindowHistory : public testing_support::MainWindowFixture {
protected:
    MainWindowHistory() : MainWindowFixture(5) {}

    // The history file the window opens at start-up lives in the fixture's data folder.
    std::string FilePath() const { return Folder() + "/history.sqlite3"; }

    app::ItemListModel& List() { return window->List()->Model(); }

    // One page of category 6 (面膜) into the list.
    void Collect() {
        // Ticks category 6, starts the collection, and waits until the button shows its idle text
        // again. Flush then moves the pending rows into the model.
        Kit().SetTicked("选择框_美容_面膜", true);
        Click("按钮_采集");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        List().Flush();
    }

    // Ticks every row, applies, and returns once the button is idle again, that is, after the run.
    void ApplyForAll() {
        for (int row = 0; row < List().Rows(); ++row) {
            List().SetTick(row, true);
        }
        Click("按钮_申请");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }));
    }

    // The id of the simulated item at this row of category 6, page 1.
    long long ItemId(int row) const { return sim.CategoryItem(6, 1, row).id; }

    QVariant Data(int row, int column, int role) { return List().data(List().index(row, column), role); }

    // The list's context menu as a right click opens it.
    QMenu* OpenMenu() {
        // Emits the view's own context-menu signal at the centre of row 0. It then takes the QMenu
        // that is visible among the window's children.
        auto* view = window->List();
        emit view->customContextMenuRequested(view->visualRect(List().index(0, 1)).center());
        QMenu* menu = nullptr;
        for (QMenu* m : window->findChildren<QMenu*>()) {
            menu = m->isVisible() ? m : menu;
        }
        return menu;
    }

    // An entry by its text without its key ("申请记录(&H)…" is "申请记录…").
    static QAction* Entry(QMenu* menu, const char* text) {
        for (QAction* action : menu->actions()) {
            // Strips a "(&X)" key marker before comparing the text.
            if (QString(action->text()).remove(QRegularExpression(QStringLiteral("\\(&.\\)"))) == FromGbk(text)) {
                return action;
            }
        }
        return nullptr;
    }

    std::string Query(const std::string& sql) {
        // A separate raw connection runs plain SQL on the file and returns the first text value.
        history::Connection db;
        EXPECT_TRUE(db.Open(FilePath()));
        std::string value;
        EXPECT_TRUE(db.QueryText(sql, value)) << db.ErrorMessage();
        return value;
    }
};

TEST_F(MainWindowHistory, TitlesOfItemsAppliedForBeforeAreGreyWithTheLastOutcomeAndDate) {
    {
        // Before the window opens, items 1 and 3 are recorded with the fixed clock. The notes
        // built by PastApplicationNote from the same time and outcome must then match the
        // tooltips.
        history::HistoryStore earlier([] { return kEarlier; });
        ASSERT_EQ(earlier.Open(Folder()).status, history::OpenStatus::kOpen);
        ASSERT_TRUE(earlier.RecordApplication(0, {std::to_string(ItemId(1)), "", {}, "申请成功", ""}));
        ASSERT_TRUE(earlier.RecordApplication(0, {std::to_string(ItemId(3)), "", {}, "", ""}));
    }
    OpenWindow();
    Collect();
    ASSERT_EQ(List().Rows(), 5);
    for (int row = 0; row < 5; ++row) {
        QString note;
        if (row == 1) {
            note = FromGbk(history::PastApplicationNote({kEarlier, "申请成功"}));
        } else if (row == 3) {
            note = FromGbk(history::PastApplicationNote({kEarlier, ""}));
        }
        const QVariant colour = Data(row, collect::kColTitle, Qt::ForegroundRole);
        if (note.isEmpty()) {
            EXPECT_FALSE(colour.isValid()) << row;
            EXPECT_EQ(ShownToolTip(Data(row, collect::kColTitle, Qt::ToolTipRole)),
                      Data(row, collect::kColTitle, Qt::DisplayRole).toString());
        } else {
            EXPECT_EQ(colour.value<QBrush>().color(), app::AppliedBeforeTextColor()) << row;
            EXPECT_EQ(ShownToolTip(Data(row, collect::kColTitle, Qt::ToolTipRole)), note) << row;
        }
        // The outcome column stays empty until this run writes it.
        EXPECT_EQ(Data(row, collect::kColResult, Qt::DisplayRole).toString(), QString()) << row;
    }
}

TEST_F(MainWindowHistory, ARunLeavesThePlatformsMessageOnTheStatusAndTheNextCollectionGreysTheTitles) {
    OpenWindow();
    // Item 2 is answered as a failure. Its platform message becomes the result tooltip, and the
    // run is stored as ending at the last row with 5 applied.
    sim.SetApplyAnswer(ItemId(2), ApplyAnswer::Failure);
    Collect();
    ApplyForAll();
    EXPECT_EQ(Data(2, collect::kColResult, Qt::DisplayRole).toString(), FromGbk("申请失败"));
    EXPECT_EQ(ShownToolTip(Data(2, collect::kColResult, Qt::ToolTipRole)), FromGbk("活动太火爆了，请稍后再试"));
    EXPECT_EQ(ShownToolTip(Data(0, collect::kColResult, Qt::ToolTipRole)), FromGbk("申请成功，请耐心等待审核"));
    EXPECT_EQ(Query("SELECT group_concat(ending || ' ' || rows_applied) FROM runs"), "last_row 5");

    // After clearing and collecting again, every row has history. Each title note shows that id's
    // latest outcome from LastApplications, while the result column starts empty.
    Click("按钮_清空列表");
    Collect();
    ASSERT_EQ(List().Rows(), 5);
    std::vector<std::string> ids;
    for (int row = 0; row < 5; ++row) {
        ids.push_back(std::to_string(ItemId(row)));
    }
    const auto last = window->History().LastApplications(ids);
    for (int row = 0; row < 5; ++row) {
        const auto found = last.find(ids[static_cast<std::size_t>(row)]);
        ASSERT_NE(found, last.end()) << row;
        EXPECT_EQ(found->second.outcome, row == 2 ? "申请失败" : "申请成功");
        EXPECT_EQ(ShownToolTip(Data(row, collect::kColTitle, Qt::ToolTipRole)),
                  FromGbk(history::PastApplicationNote(found->second)));
        EXPECT_EQ(Data(row, collect::kColTitle, Qt::ForegroundRole).value<QBrush>().color(), app::AppliedBeforeTextColor());
        EXPECT_EQ(Data(row, collect::kColResult, Qt::DisplayRole).toString(), QString());
    }
}

TEST_F(MainWindowHistory, ContextMenuTicksExactlyTheRowsNeverAcceptedExportsAndOpensTheRecord) {
    {
        history::HistoryStore earlier;
        ASSERT_EQ(earlier.Open(Folder()).status, history::OpenStatus::kOpen);
        // Rows 0 to 3 have history with these outcomes; row 4 has none. Ticking row 0 by hand
        // shows that the action also removes ticks.
        const std::pair<int, const char*> past[] = {{0, "申请成功"}, {1, "重复申请"}, {2, "申请失败"}, {3, ""}};
        for (const auto& [row, outcome] : past) {
            ASSERT_TRUE(earlier.RecordApplication(0, {std::to_string(ItemId(row)), "", {}, outcome, ""}));
        }
    }
    OpenWindow();
    Collect();
    List().SetTick(0, true);

    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
    }
    // The ways to tick, the selected rows, the list and its record, the settings; each with its key.
    EXPECT_EQ(entries,
              (QStringList{FromGbk("按条件勾选(&R)…"), FromGbk("按中奖机会勾选(&O)…"),
                           FromGbk("勾选未申请过的商品(&N)"), FromGbk("勾选选中的行(&S)"), QString(),
                           FromGbk("打开商品页面(&P)"), FromGbk("复制标题(&C)"), QString(),
                           FromGbk("导出列表为 CSV(&E)…"), FromGbk("申请记录(&H)…"), QString(), FromGbk("设置(&T)…")}));
    Entry(menu, "勾选未申请过的商品")->trigger();
    const auto ticks = [&] {
        std::string out;
        for (int row = 0; row < List().Rows(); ++row) {
            out += std::to_string(List().Tick(row));
        }
        return out;
    };
    EXPECT_TRUE(WaitUntil([&] { return ticks() == "00111"; })) << ticks();
    menu->close();

    // The save dialog is answered in the temporary folder. Its proposed name may come back while
    // it loads the folder, so the file is the one it says it chose.
    std::string csv;
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QTimer answer;
    // While the entry runs the save dialog, the timer finds the modal file dialog every 20 ms. It
    // chooses the file, accepts, and keeps the path the dialog reports.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(QString::fromStdString(data / "list.csv"));
            static_cast<QDialog*>(dialog)->accept();
            csv = dialog->selectedFiles().value(0).toStdString();
        }
    });
    answer.start(20);
    Entry(menu, "导出列表为 CSV…")->trigger();
    answer.stop();
    menu->close();
    // The file must land in the temporary data folder.
    ASSERT_EQ(std::filesystem::path(csv).parent_path(), std::filesystem::path(data.Path()));
    // Waits for more than the BOM, then for the background work, so the file is complete before it
    // is read.
    ASSERT_TRUE(WaitUntil([&] { return testing_support::ReadFileBytes(csv).size() > 3; }));
    app::WaitForHistoryWork();
    const std::string bytes = testing_support::ReadFileBytes(csv);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const QStringList lines = QString::fromUtf8(bytes.substr(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 1 + 5 + 1);
    EXPECT_EQ(lines[0], FromGbk("序号,商品名称,申请结果,商品链接,商品ID,图片链接,申请人数,份数,价格"));
    // The note says where the file went, without blocking the window.
    QMessageBox* note = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (note = window->findChild<QMessageBox*>(QStringLiteral("ExportNote"))) != nullptr; }));
    // The note must not be modal, so it does not block the window.
    EXPECT_FALSE(note->isModal());
    EXPECT_TRUE(note->text().contains(QString::fromStdString(csv))) << note->text().toStdString();
    note->close();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QString::number(ItemId(0)))) << lines[1].toStdString();

    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Entry(menu, "申请记录…")->trigger();
    menu->close();
    auto* record = window->findChild<app::HistoryWindow*>();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isVisible());
    EXPECT_FALSE(record->isModal());
    // The four applications recorded earlier show up in the record.
    EXPECT_TRUE(WaitUntil([&] { return record->Model().rowCount() == 4; }));
    // Asked for again, the open window comes forward: still one.
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Entry(menu, "申请记录…")->trigger();
    menu->close();
    EXPECT_EQ(window->findChildren<app::HistoryWindow*>().size(), 1);
}

TEST_F(MainWindowHistory, SelectedRowsAreTickedOrCopiedFromTheMenu) {
    OpenWindow();
    Collect();
    auto* view = window->List();
    // Rows 1 and 3 are selected. Ticking sets exactly those rows, and copying joins their titles
    // with a newline in row order.
    view->selectionModel()->select(List().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(List().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Entry(menu, "勾选选中的行")->trigger();
    Entry(menu, "复制标题")->trigger();
    EXPECT_TRUE(Entry(menu, "打开商品页面")->isEnabled());
    menu->close();
    std::string ticks;
    for (int row = 0; row < List().Rows(); ++row) {
        ticks += std::to_string(List().Tick(row));
    }
    EXPECT_EQ(ticks, "01010");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), FromGbk(List().Cell(1, collect::kColTitle)) + QLatin1Char('\n') +
                                                        FromGbk(List().Cell(3, collect::kColTitle)));

    // With nothing selected, the three entries that act on the selection are off.
    view->clearSelection();
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    for (const char* entry : {"勾选选中的行", "打开商品页面", "复制标题"}) {
        EXPECT_FALSE(Entry(menu, entry)->isEnabled()) << entry;
    }
    menu->close();
}

TEST_F(MainWindowHistory, TheListFollowsTheRowAppliedForAndTheFirstTickedRow) {
    // With 40 rows, rows from 30 on start below the visible part of the list.
    sim.SetItemsPerPage(40);
    {
        // The first 30 items were accepted before: "未申请过" ticks from row 30 on.
        history::HistoryStore earlier;
        ASSERT_EQ(earlier.Open(Folder()).status, history::OpenStatus::kOpen);
        for (int row = 0; row < 30; ++row) {
            ASSERT_TRUE(earlier.RecordApplication(0, {std::to_string(ItemId(row)), "", {}, "申请成功", ""}));
        }
    }
    OpenWindow();
    Collect();
    ASSERT_EQ(List().Rows(), 40);
    auto* view = window->List();
    const auto visible = [&](int row) {
        return view->viewport()->rect().contains(view->visualRect(List().index(row, 0)).center());
    };
    ASSERT_FALSE(visible(30));
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Entry(menu, "勾选未申请过的商品")->trigger();
    menu->close();
    // After ticking, the view scrolls to the first newly ticked row, row 30.
    EXPECT_TRUE(WaitUntil([&] { return List().Tick(30) == 1 && visible(30); }));

    view->scrollToTop();
    for (int row = 0; row < List().Rows(); ++row) {
        List().SetTick(row, row == 38);
    }
    // Row 38, the only ticked row, is out of view until the run applies for it.
    ASSERT_FALSE(visible(38));
    Click("按钮_申请");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }));
    EXPECT_TRUE(visible(38));

    // The run is in the record's runs: the window's, with the list it had.
    auto* record = app::OpenHistoryWindow(window->History(), window.get());
    // The run's row records the window kind, 40 collected, 1 applied and a last-row ending.
    ASSERT_TRUE(WaitUntil([&] { return record->Runs().rowCount() == 1; }));
    const history::RunRow& run = record->Runs().Runs().front();
    EXPECT_EQ(run.kind, history::RunKind::kWindow);
    EXPECT_EQ(run.collected, 40);
    EXPECT_EQ(run.applied, 1);
    EXPECT_EQ(run.ending, history::RunEnding::kLastRow);
}

TEST_F(MainWindowHistory, AFileThatCannotBeUsedIsSaidOnceWithoutCoveringTheWindow) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* says;
        bool enabled;
    };
    const Case cases[] = {
        {"damaged",
         [&] {
             std::filesystem::create_directories(Folder());
             testing_support::WriteFileBytes(FilePath(), std::string(8192, 'x'));
         },
         "已损坏", true},
        {"newer",
         [&] {
             {
                 history::HistoryStore store;
                 store.Open(Folder());
             }
             history::Connection db;
             ASSERT_TRUE(db.Open(FilePath()));
             ASSERT_TRUE(db.Exec("PRAGMA user_version = 99"));
         },
         "更新版本", false},
        {"not a folder",
         [&] {
             std::filesystem::remove_all(Folder());
             testing_support::WriteFileBytes(Folder(), "a file where the folder should be");
         },
         "本次运行不保存申请记录", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data folder.
        std::filesystem::remove_all(Folder());
        c.prepare();
        OpenWindow();
        // Said in the title; in a box only beside the window, never over its buttons (the test
        // screen has no room for one).
        ASSERT_TRUE(WaitUntil([&] { return window->windowTitle().contains(FromGbk(c.says)); }))
            << window->windowTitle().toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const auto boxes = window->findChildren<QMessageBox*>();
        EXPECT_LE(boxes.size(), 1);
        for (QMessageBox* box : boxes) {
            EXPECT_FALSE(box->isModal());
            EXPECT_TRUE(box->text().contains(FromGbk(c.says))) << box->text().toStdString();
            // A box, if there is one, must not overlap the window.
            EXPECT_FALSE(box->frameGeometry().intersects(window->frameGeometry()));
        }
        EXPECT_EQ(window->History().Enabled(), c.enabled);
        // The window works on: a collection runs whether or not the history is on.
        Collect();
        EXPECT_EQ(List().Rows(), 5);
        // Destroying the window closes the file. Waiting for the background work lets the next
        // case remove the folder.
        window.reset();
        app::WaitForHistoryWork();
    }
}

TEST_F(MainWindowHistory, OnAFullDiskTheRunGoesOnAndTheTitleSaysHowManyOutcomesWereNotRecorded) {
    testing_support::FullDisk disk;
    // The disk is freed for opening and collecting, then filled before applying, so only the
    // outcomes fail to be written.
    disk.Free();
    OpenWindow();
    ASSERT_TRUE(window->History().Enabled());
    Collect();
    app::WaitForHistoryWork();
    disk.Fill();
    ApplyForAll();
    for (int row = 0; row < List().Rows(); ++row) {
        EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColResult), "申请成功") << row;
    }
    ASSERT_TRUE(WaitUntil([&] { return window->windowTitle().contains(FromGbk("申请记录未能保存 5 个结果")); }))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->findChildren<QMessageBox*>().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Space came back: the next run is recorded.
    disk.Free();
    ApplyForAll();
    // Counts every application in the file: only the 5 from this second run, since the first run's
    // outcomes were lost.
    EXPECT_EQ(window->History().CountApplications({}), 5);
}

TEST_F(MainWindowHistory, ClosingTheWindowMidRunRecordsHowTheRunEndedAndThenClosesTheFile) {
    OpenWindow();
    Collect();
    // Holding item 1's page stops the run mid-row. Closing the window then records a window_closed
    // ending with 1 applied, one application and all 5 items.
    sim.HoldPath("/item/" + std::to_string(ItemId(1)) + ".htm");
    for (int row = 0; row < List().Rows(); ++row) {
        List().SetTick(row, true);
    }
    Click("按钮_申请");
    ASSERT_TRUE(WaitUntil([&] { return !sim.RequestsTo("/item/" + std::to_string(ItemId(1)) + ".htm").empty(); }));

    window.reset();
    app::WaitForHistoryWork();
    // The last connection closed: SQLite folds the journal back and removes it.
    EXPECT_FALSE(std::filesystem::exists(FilePath() + "-wal"));
    EXPECT_EQ(Query("SELECT group_concat(ending || ' ' || rows_applied) FROM runs"), "window_closed 1");
    EXPECT_EQ(Query("SELECT count(*) FROM applications"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM items"), "5");
}

} // namespace
