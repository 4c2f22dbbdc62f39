/*
 * Tests the main window's handlers by driving its real Qt widgets with QTest and then reading back
 * what the toolkit reports. Each test gets a fresh shown MainWindow from the fixture, whose
 * helpers find controls by name, click them and fill list rows as a collection would. Handlers
 * that go to the network are pointed at a LoopbackServer, through an environment variable or
 * through addresses put in row cells, and the tests compare the requests it recorded. Work that
 * finishes on other threads, such as picture fetches, collection and the apply worker, is awaited
 * with WaitUntil, not assumed.
 */
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/GbkQt.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/Widgets.h"
#include "collect/CategoryTable.h"
#include "collect/Listing.h"
#include "support/LoopbackServer.h"

namespace {

using app::FromGbk;
using collect::kItemList;
using testing_support::LoopbackServer;
using testing_support::RawResponse;
using testing_support::RecordedRequest;
using testing_support::WaitUntil;

class ScopedEnv {
public:
    // The current value, if there is one, is saved before setenv overwrites it; the overwrite flag
    // 1 replaces any existing value.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { setenv(name_, old_.c_str(), 1); }

private:
    // Only the caller's pointer is kept, not a copy, so the name must outlive the object; the
    // string literal passed below does.
    const char* name_;
    std::string old_;
};

// A new window per test means no ticks, rows or captions leak between tests, and the unique_ptr
// deletes the window when the fixture ends.
class MainWindowHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<app::MainWindow>();
        window->show();
        // Clicks need a mapped window; the ASSERT in SetUp stops the test before any click if the
        // window never shows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // qobject_cast gives null when the named widget is not a T, so a wrong type fails at the use
    // site rather than misbehaving.
    template <class T = QWidget> T* Control(const char* name) { return qobject_cast<T*>(window->Toolkit().Find(name)); }

    void Click(const char* name) { QTest::mouseClick(Control(name), Qt::LeftButton); }

    collect::Toolkit& Kit() { return window->Toolkit(); }

    // Rows as a collection leaves them, visible in the view.
    void AddRows(int count, const std::string& picture = "") {
        // Numbers run from the appended row's index plus one: with three rows on an empty list,
        // row 1 gets "2", title "商品2", applicants "32", units "2" and price "2.5", which the
        // picture test reads back as "2.5元", "32人" and "2份".
        for (int i = 0; i < count; ++i) {
            const int row = Kit().AppendRow(kItemList);
            const std::string n = std::to_string(row + 1);
            Kit().SetCellText(kItemList, row, collect::kColNumber, n);
            Kit().SetCellText(kItemList, row, collect::kColTitle, "商品" + n);
            Kit().SetCellText(kItemList, row, collect::kColUrl, "http://127.0.0.1:1/item" + n);
            Kit().SetCellText(kItemList, row, collect::kColPicture, picture);
            Kit().SetCellText(kItemList, row, collect::kColApplicants, "3" + n);
            Kit().SetCellText(kItemList, row, collect::kColUnits, n);
            Kit().SetCellText(kItemList, row, collect::kColPrice, n + ".5");
        }
        // The model is flushed and pending events processed so the view holds the rows before a
        // test clicks at their positions.
        window->List()->Model().Flush();
        QCoreApplication::processEvents();
    }

    // Column 0 holds the tick box, so aiming at column 1 selects the row without toggling its
    // tick.
    QPoint RowCentre(int row) { return window->List()->visualRect(window->List()->model()->index(row, 1)).center(); }

    std::unique_ptr<app::MainWindow> window;
};

TEST_F(MainWindowHandlers, EachSelectAllBoxLocksAndReleasesOnlyItsOwnPage) {
    auto* tabs = Control<QTabWidget>("高级选择夹1");
    // Page p is shown at tab index p - 1; page % 9 is the next page's index, so page 9 wraps to
    // index 0 and page 1.
    for (int page = 1; page <= 9; ++page) {
        SCOPED_TRACE(page);
        const auto governed = collect::GovernedEntries(page);
        // A tick on the next page must survive this page's clicks.
        const char* elsewhere = collect::GovernedEntries(page % 9 + 1).back().box;
        tabs->setCurrentIndex(page % 9);
        // The next page's last governed box is ticked first, proving a select-all affects only its
        // own page.
        Click(elsewhere);
        ASSERT_TRUE(Kit().IsTicked(elsewhere));

        tabs->setCurrentIndex(page - 1);
        Click(governed.front().box);
        ASSERT_TRUE(Kit().IsTicked(governed.front().box));
        Click(collect::SelectAllEntry(page).box);
        EXPECT_TRUE(Kit().IsTicked(collect::SelectAllEntry(page).box));
        for (const auto& entry : governed) {
            EXPECT_FALSE(Kit().IsTicked(entry.box));
            EXPECT_FALSE(Kit().IsEnabled(entry.box));
        }
        for (const auto& entry : collect::CategoryTable()) {
            if (entry.page != page) {
                EXPECT_TRUE(Kit().IsEnabled(entry.box)) << FromGbk(entry.box).toStdString();
            }
        }
        EXPECT_TRUE(Kit().IsTicked(elsewhere));

        // Unticking gives the boxes back, all unticked.
        Click(collect::SelectAllEntry(page).box);
        for (const auto& entry : governed) {
            EXPECT_TRUE(Kit().IsEnabled(entry.box));
            EXPECT_FALSE(Kit().IsTicked(entry.box));
        }
        EXPECT_TRUE(Kit().IsTicked(elsewhere));
        // The next round governs this page, so its boxes must start unticked for that round's
        // first click to tick.
        Kit().SetTicked(elsewhere, false);
    }
}

TEST_F(MainWindowHandlers, SelectAllButtonTicksThenUntiksEveryRowAndClearEmptiesTheList) {
    // Rows 2 and 6 start ticked, so the first select-all must tick all ten whatever their earlier
    // state.
    AddRows(10);
    Kit().SetTick(kItemList, 2, true);
    Kit().SetTick(kItemList, 6, true);
    Kit().SetText("标签_名称", "上次点击的商品");

    Click("按钮_全选");
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.反选");
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(Kit().Tick(kItemList, row), 1) << row;
    }
    // The view shows the ticks the toolkit reports.
    EXPECT_EQ(window->List()->model()->index(4, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    Click("按钮_全选");
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.全选");
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(Kit().Tick(kItemList, row), 0) << row;
    }

    Click("按钮_清空列表");
    EXPECT_EQ(Kit().RowCount(kItemList), 0);
    EXPECT_EQ(window->List()->model()->rowCount(), 0);
    // Clearing leaves the result column at its width of 98 and the name label untouched.
    EXPECT_EQ(Kit().ColumnWidth(kItemList, collect::kColResult), 98);
    EXPECT_EQ(Kit().Text("标签_名称"), "上次点击的商品");
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.全选");

    // On an empty list only the caption changes.
    Click("按钮_全选");
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.反选");
    EXPECT_EQ(Kit().RowCount(kItemList), 0);
}

TEST_F(MainWindowHandlers, ALeftOrRightClickIntoTheRowsShowsTheItem) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Every request is answered with the same 40 by 30 red PNG, so each picture fetch adds one
    // recorded request and pictures() counts fetches.
    LoopbackServer server([&](const RecordedRequest&) {
        return LoopbackServer::Make(200, png.toStdString(), {"Content-Type: image/png"});
    });
    AddRows(3, server.Url("/pic.png"));
    auto pictures = [&] { return server.Requests().size(); };

    // The texts show at once; the picture follows from its own thread.
    QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, RowCentre(1));
    // The click hit row index 1, whose texts carry the number 2.
    EXPECT_EQ(Kit().Text("标签_名称"), "商品2");
    ASSERT_TRUE(WaitUntil([&] { return Control<app::PictureBox>("图片框_商品图片")->HasPicture(); }));
    EXPECT_EQ(pictures(), 1u);
    EXPECT_EQ(Kit().Text("标签_价格"), "2.5元");
    EXPECT_EQ(Kit().Text("标签_人数"), "32人");
    EXPECT_EQ(Kit().Text("标签_份数"), "2份");
    EXPECT_NE(Kit().Text("简单超文本框2").find("http://127.0.0.1:1/item2"), std::string::npos);

    // A header click leaves the pane alone (the keys: KeyboardTest).
    QHeaderView* header = window->List()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(pictures(), 1u);
    EXPECT_EQ(Kit().Text("标签_名称"), "商品2");

    // A right click (as the platform delivers it: the press, then the menu's event) shows its row
    // as a left click does, before its menu opens.
    QWidget* rows = window->List()->viewport();
    QTest::mousePress(rows, Qt::RightButton, {}, RowCentre(0));
    // The event gives both the viewport position and its global point, as a real right click does.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, RowCentre(0), rows->mapToGlobal(RowCentre(0)));
    QApplication::sendEvent(rows, &menu);
    QTest::mouseRelease(rows, Qt::RightButton, {}, RowCentre(0));
    EXPECT_EQ(Kit().Text("标签_名称"), "商品1");
    ASSERT_TRUE(WaitUntil([&] { return pictures() == 2u; }));
    ASSERT_TRUE(WaitUntil([&] { return window->ListMenu()->isVisible(); }));
    // Escape closes the menu so the following clicks reach the list again.
    QTest::keyClick(window->ListMenu(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !window->ListMenu()->isVisible(); }));

    // The same row again fetches the picture again.
    QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, RowCentre(1));
    ASSERT_TRUE(WaitUntil([&] { return pictures() == 3u; }));

    // Empty space below the rows: no row is selected, so the pane shows only the units.
    QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {},
                      QPoint(20, window->List()->viewport()->height() - 5));
    // -1 stands for no selected row, which empties the labels down to their unit suffixes.
    EXPECT_EQ(window->Toolkit().SelectedRow(kItemList), -1);
    EXPECT_EQ(Kit().Text("标签_名称"), "");
    EXPECT_EQ(Kit().Text("标签_价格"), "元");
    EXPECT_EQ(Kit().Text("标签_人数"), "人");
    EXPECT_EQ(Kit().Text("标签_份数"), "份");
    EXPECT_FALSE(Control<app::PictureBox>("图片框_商品图片")->HasPicture());
    EXPECT_EQ(pictures(), 3u);
}

TEST_F(MainWindowHandlers, CollectButtonFetchesTheTickedCategoryForEachPageOfTheSpinner) {
    // One item is served for every request, so each page fetched adds one row holding that same
    // item.
    const std::string answer = "{\"data\":[{\"title\": \"面膜一号\",\"itemDetailUrl\":\"//127.0.0.1/item.htm?id=7\","
                               "\"itemId\":7,\"picUrl\":\"//127.0.0.1/7.png\",\"requestNum\":35,\"totalNum\":3,"
                               "\"currentPrice\":12.5,\"end\":0}]}";
    LoopbackServer server([&](const RecordedRequest&) { return LoopbackServer::Make(200, answer); });
    // The collection's requests go to the loopback server through this variable for the test's
    // length.
    ScopedEnv trial("QUORVANE_TRIAL_HOST", server.HostPort());

    Click("选择框_美容_面膜");
    auto* spinner = Control<app::UpDown>("编辑框_页数_spinner");
    // One step up from 1 gives 2, so pages 1 and 2 are fetched, both with the category 6 of the
    // ticked box.
    QTest::mouseClick(spinner->UpButton(), Qt::LeftButton);
    ASSERT_EQ(Kit().Text("编辑框_页数"), "2");
    Click("按钮_采集");
    // The caption returns to "1.采集" once the collection ends, which is the only sign of completion
    // waited on.
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/json/ajax_get_item_list.htm?o_cat_id=6&page=1&tab=0");
    EXPECT_EQ(requests[1].target, "/json/ajax_get_item_list.htm?o_cat_id=6&page=2&tab=0");
    ASSERT_EQ(Kit().RowCount(kItemList), 2);
    EXPECT_EQ(Kit().CellText(kItemList, 1, collect::kColNumber), "2");
    EXPECT_EQ(Kit().CellText(kItemList, 1, collect::kColTitle), "面膜一号");
    EXPECT_TRUE(WaitUntil([&] { return window->List()->model()->rowCount() == 2; }));
    EXPECT_EQ(window->List()->model()->index(0, 1).data().toString(), QStringLiteral("面膜一号"));
}

TEST_F(MainWindowHandlers, PageSpinnerStepsBetweenOneAndTenAndTypingLeavesThemNeither) {
    auto* spinner = Control<app::UpDown>("编辑框_页数_spinner");
    // Twelve steps up from 1 stop at 10, and later twelve steps down stop at 1, so both bounds
    // hold.
    for (int i = 0; i < 12; ++i) {
        QTest::mouseClick(spinner->UpButton(), Qt::LeftButton);
    }
    EXPECT_EQ(Kit().Text("编辑框_页数"), "10");
    QTest::keyClick(Control("编辑框_页数"), Qt::Key_Down);
    EXPECT_EQ(Kit().Text("编辑框_页数"), "9");
    // Typed digits past the bounds are refused (the typed counts: AccessibilityTest).
    QTest::keyClicks(Control("编辑框_页数"), "55");
    EXPECT_EQ(Kit().Text("编辑框_页数"), "9");
    for (int i = 0; i < 12; ++i) {
        QTest::mouseClick(spinner->DownButton(), Qt::LeftButton);
    }
    EXPECT_EQ(Kit().Text("编辑框_页数"), "1");
}

TEST_F(MainWindowHandlers, ApplyButtonStartsAWorkerOnTheTickedRowAndStopsItAtOnce) {
    // Every request is held without an answer, so the worker stays in its first request, the item
    // page, until released.
    LoopbackServer server([](const RecordedRequest&) {
        RawResponse held;
        held.hold = true;
        return held;
    });
    const int row = Kit().AppendRow(kItemList);
    Kit().SetCellText(kItemList, row, collect::kColUrl, server.Url("/item.htm?id=7"));
    Kit().SetCellText(kItemList, row, collect::kColId, "7");
    Kit().SetTick(kItemList, row, true);

    Click("按钮_申请");
    EXPECT_EQ(Kit().Text("按钮_申请"), "停止申请");
    ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }));
    EXPECT_EQ(server.Requests()[0].target, "/item.htm?id=7");

    // The caption must flip back at once, while the worker's request is still held.
    Click("按钮_申请");
    EXPECT_EQ(Kit().Text("按钮_申请"), "开始申请");
    // Letting the held request end allows the worker to finish before the window is destroyed.
    server.Release();
}

} // namespace
