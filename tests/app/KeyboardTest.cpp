// The windows by keyboard alone: Tab follows the numbered steps, Enter presses buttons and opens
// links, the list's menu opens by key, the focus shows, the detail pane follows the keys (its
// picture asked for only where they rest) and the history window closes by key.

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "AppTesting.h"
#include "MainWindowFixture.h"
#include "app/common/Addresses.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/Widgets.h"
#include "app/window/history/HistoryActions.h"
#include "app/window/history/HistoryWindow.h"
#include "collect/CategoryTable.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "support/TempFolder.h"

namespace {

using app::FromGbk;
using collect::kItemList;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

// Every key press goes to whatever this returns, so the helpers below follow the focus as it moves
// from control to control.
QWidget* Focused() {
    return QApplication::focusWidget();
}

// The focused control's name; for a label, with the link that has the focus inside it.
QString FocusedStop() {
    // The focus widget is null while no window of the application is active.
    QWidget* widget = Focused();
    if (widget == nullptr) {
        // Recorded as a stop of its own, so a walk that loses the focus shows it in the failing
        // list.
        return QStringLiteral("(none)");
    }
    // When the keyboard focus sits on a link inside a label, Qt selects that link's text. A label
    // holding several links therefore gives one stop per link, as the label's name, a colon and
    // the link's words.
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->hasSelectedText()) {
        return widget->objectName() + QLatin1Char(':') + label->selectedText();
    }
    return widget->objectName();
}

void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The cast lets callers pass plain key codes. The target is looked up on each call, so a run
    // of presses goes wherever each earlier press moved the focus.
    QTest::keyClick(Focused(), static_cast<Qt::Key>(key), modifiers);
}

// How many pixels of `image` within `area` have the colour.
int PixelsOf(const QImage& image, const QRect& area, const QColor& colour) {
    // Colours must match exactly, with no tolerance. The bounds are inclusive, so QRect(0, 0, 1,
    // h) counts the h pixels of column 0. The area has to lie inside the image.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// Each test gets a fresh main window that is shown and active, since key events only reach a focus
// widget in the active window.
class KeyboardRoad : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<app::MainWindow>();
        window->show();
        window->activateWindow();
        // Without an active window the focus checks further on would fail for a reason unrelated
        // to the keys, so the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        // The main window goes first, then whatever windows are left, such as a login window or an
        // open menu.
        window.reset();
        testing_support::CloseAllWindows();
    }

    app::QtToolkit& Kit() { return window->Toolkit(); }
    app::ItemListView* List() { return window->List(); }
    // The tab widget is found by its object name. The tab bar is where each walk starts and ends.
    QTabBar* TabBar() { return window->findChild<QTabWidget*>(FromGbk("高级选择夹1"))->tabBar(); }

    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            // The number follows the row index, so AddRows(2) on an empty list gives 商品1 and 商品2,
            // with addresses ending in item1 and item2.
            const int row = Kit().AppendRow(kItemList);
            const std::string n = std::to_string(row + 1);
            Kit().SetCellText(kItemList, row, collect::kColNumber, n);
            Kit().SetCellText(kItemList, row, collect::kColTitle, "商品" + n);
            Kit().SetCellText(kItemList, row, collect::kColUrl, "http://127.0.0.1:1/item" + n);
        }
        // Flushing and then handling events puts the rows into the view before any key is pressed.
        List()->Model().Flush();
        QCoreApplication::processEvents();
    }

    // Tab (or Shift+Tab) from the tab bar until the focus is back there, each stop on the way.
    std::vector<QString> Walk(bool forward) {
        std::vector<QString> stops;
        // The limit of 200 ends a focus chain that never returns to the tab bar. The tab bar is
        // the end mark and is not recorded.
        for (int i = 0; i < 200; ++i) {
            Press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            if (Focused() == TabBar()) {
                break;
            }
            stops.push_back(FocusedStop());
        }
        return stops;
    }

    std::unique_ptr<app::MainWindow> window;
};

TEST_F(KeyboardRoad, TabFollowsTheNumberedStepsAndShiftTabWalksItBack) {
    // The walk starts from the tab bar, so the expected list begins with the first page's boxes.
    TabBar()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(Focused(), TabBar());
    // The walk must match exactly: every stop, in order, with nothing extra.
    const std::vector<QString> forward = Walk(true);
    std::vector<QString> expected;
    // The first page's boxes as they read, row by row (乳液面霜 ends the second row).
    for (const char* box : {"选择框_美容_全部", "选择框_美容_面膜", "选择框_美容_洁面", "选择框_美容_防晒",
                            "选择框_美容_卸妆", "选择框_美容_化妆水", "选择框_美容_乳液面霜", "选择框_美容_面部精华",
                            "选择框_美容_眼部护理", "选择框_美容_精油芳疗", "选择框_美容_面部护理",
                            "选择框_美容_身体护理", "选择框_美容_男士护理", "选择框_美容_手部保养"}) {
        expected.push_back(FromGbk(box));
    }
    for (const char* stop : {"编辑框_页数", "选择框_关键词", "编辑框_关键词", "按钮_采集", "按钮_全选", "按钮_清空列表",
                             "按钮_申请", "超级列表框_商品列表", "简单超文本框2:Belmoray论坛",
                             "简单超文本框1:软件使用说明", "简单超文本框_论坛:Belmoray论坛", "链接_设置:设置…"}) {
        expected.push_back(FromGbk(stop));
    }
    EXPECT_EQ(forward, expected);

    // Backwards the same stops in the opposite order.
    ASSERT_EQ(Focused(), TabBar());
    // Walk(true) ended back on the tab bar, so the backward walk starts where the forward one did.
    EXPECT_EQ(Walk(false), std::vector<QString>(expected.rbegin(), expected.rend()));
}

TEST_F(KeyboardRoad, EveryPageTakesItsBoxesInReadingOrderAfterTheTabs) {
    TabBar()->setFocus(Qt::TabFocusReason);
    // Each turn leaves the tab bar on the next page by the Right arrow, which the index check at
    // the top of the next turn relies on.
    for (int page = 1; page <= 9; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(TabBar()->currentIndex(), page - 1);
        int boxes = 0;
        // The number of Tab presses for a page is the number of table entries listed for that
        // page.
        for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
            boxes += entry.page == page ? 1 : 0;
        }
        // Starting at (-1, -1) lets the first box pass whatever its position.
        QPoint last(-1, -1);
        for (int i = 0; i < boxes; ++i) {
            Press(Qt::Key_Tab);
            QWidget* box = Focused();
            ASSERT_TRUE(box->objectName().startsWith(FromGbk("选择框_"))) << FocusedStop().toStdString();
            const QPoint at = box->pos();
            // Reading order here means lower on the page, or on the same row and further right.
            EXPECT_TRUE(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()))
                << box->objectName().toStdString();
            last = at;
        }
        Press(Qt::Key_Tab);
        // After the page's last box the focus leaves the boxes for the shared controls, starting
        // with the page count.
        EXPECT_EQ(Focused()->objectName(), FromGbk("编辑框_页数"));
        // Back to the tabs, on to the next page by the arrow key.
        TabBar()->setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Right);
    }
}

TEST_F(KeyboardRoad, EnterPressesTheFocusedButtonAsSpaceDoes) {
    auto* selectAll = Kit().Find("按钮_全选");
    selectAll->setFocus(Qt::TabFocusReason);
    // Each press of the button toggles its caption between 2.全选 and 2.反选. An unchanged caption
    // means the key did not press it.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* after;
    } presses[] = {
        {Qt::Key_Return, Qt::NoModifier, "2.反选"},
        {Qt::Key_Enter, Qt::KeypadModifier, "2.全选"},
        {Qt::Key_Space, Qt::NoModifier, "2.反选"},
        // With Ctrl or Shift it is not a press.
        {Qt::Key_Return, Qt::ControlModifier, "2.反选"},
        {Qt::Key_Return, Qt::ShiftModifier, "2.反选"},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString());
        Press(press.key, press.modifiers);
        EXPECT_EQ(Kit().Text("按钮_全选"), press.after);
    }
    // A held key presses once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(selectAll, &repeat);
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.反选");

    // The login window's button too.
    window.reset();
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    login.show();
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    auto* capture = login.findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie"));
    capture->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    // The caption changes only when the press runs, so it shows that Return reached the button.
    EXPECT_EQ(capture->text(), QStringLiteral("正在载入…"));
}

TEST_F(KeyboardRoad, LinksTakeTheFocusAndOpenWithEnter) {
    UrlRecorder recorder;
    // The list holds two rows after this. Down moves from the first row to the second, and the
    // detail link then names 商品2.
    AddRows(2);
    List()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    ASSERT_EQ(Kit().Text("标签_名称"), "商品2");
    const struct {
        const char* stop;
        QUrl opens;
    } links[] = {
        {"简单超文本框2:点击查看\"商品2\"详情", QUrl(QStringLiteral("http://127.0.0.1:1/item2"))},
        {"简单超文本框1:软件使用说明", app::UsagePageUrl()},
        {"简单超文本框_论坛:Belmoray论坛", QUrl(FromGbk(app::MakerAddress()))},
    };
    for (const auto& link : links) {
        Press(Qt::Key_Tab);
        ASSERT_EQ(FocusedStop(), FromGbk(link.stop));
        const std::size_t before = recorder.opened.size();
        Press(Qt::Key_Return);
        // Each Return must open exactly one address, and the recorder keeps them in order.
        ASSERT_EQ(recorder.opened.size(), before + 1) << link.stop;
        EXPECT_EQ(recorder.opened.back(), link.opens);
    }
}

TEST_F(KeyboardRoad, TheListsMenuOpensByShiftF10AndTheMenuKeyAtTheCurrentRow) {
    QMenu* menu = window->ListMenu();
    // The Menu key reaches the list as the platform delivers it: a keyboard context menu event.
    const auto menuKey = [&] {
        // Sent at the list's centre, so when the menu lands on the current row it shows that the
        // row, and not the event's point, placed it.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, List()->rect().center(),
                                List()->mapToGlobal(List()->rect().center()));
        QApplication::sendEvent(List(), &event);
    };
    const auto shiftF10 = [] { Press(Qt::Key_F10, Qt::ShiftModifier); };
    // The first turn adds no rows and tests the empty list. The second adds 12 rows and moves
    // three rows down.
    for (const int count : {0, 12}) {
        AddRows(count);
        List()->setFocus(Qt::TabFocusReason);
        for (int down = 0; count > 0 && down < 3; ++down) {
            Press(Qt::Key_Down);
        }
        for (const auto& open : {std::function<void()>(shiftF10), std::function<void()>(menuKey)}) {
            SCOPED_TRACE(count);
            open();
            // The menu appears asynchronously, so the test waits for it instead of checking at
            // once.
            ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
            const QRect rows = QRect(List()->viewport()->mapToGlobal(QPoint(0, 0)), List()->viewport()->size());
            EXPECT_TRUE(rows.contains(menu->pos())) << menu->pos().x() << "," << menu->pos().y();
            // On the empty list there may be no current row, and then only the check that the menu
            // lies inside the rows area applies.
            if (List()->currentIndex().isValid()) {
                const QRect current = List()->visualRect(List()->currentIndex());
                // The menu's top edge sits at the bottom of the current row, in screen
                // coordinates.
                EXPECT_EQ(menu->pos().y(), List()->viewport()->mapToGlobal(current.bottomLeft()).y());
            }
            QTest::keyClick(menu, Qt::Key_Escape);
            ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }));
            // The offscreen platform leaves no window active after a popup.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            List()->setFocus(Qt::OtherFocusReason);
        }
    }
}

TEST_F(KeyboardRoad, TheFocusShowsOnTheListEmptyOrNotAndOnTheTabs) {
    // The focus mark is drawn in the palette's active highlight colour, which is the colour both
    // counts below look for.
    const QColor mark = List()->palette().color(QPalette::Active, QPalette::Highlight);
    // The left edge of the rows area.
    const auto listEdge = [&] {
        const QImage image = List()->viewport()->grab().toImage();
        // Only the viewport's leftmost column is counted.
        return PixelsOf(image, QRect(0, 0, 1, image.height()), mark);
    };
    Kit().Find("按钮_申请")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(listEdge(), 0);
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), List());
    ASSERT_EQ(List()->model()->rowCount(), 0);
    // On the empty list the mark must still cover the edge, allowing two pixels short of the
    // viewport's height.
    EXPECT_GE(listEdge(), List()->viewport()->height() - 2);
    Press(Qt::Key_Tab);
    EXPECT_EQ(listEdge(), 0);

    const auto tabMarks = [&] {
        const QImage image = TabBar()->grab().toImage();
        const QRect tab = TabBar()->tabRect(TabBar()->currentIndex());
        // The grabbed image is in device pixels, so the tab's logical rectangle is scaled, for
        // example doubled at a ratio of 2.
        const qreal scale = image.devicePixelRatio();
        return PixelsOf(image, QRect(tab.topLeft() * scale, tab.size() * scale), mark);
    };
    // The tabs may already use the colour without focus, so only the gain when focused is
    // compared.
    const int unfocused = tabMarks();
    TabBar()->setFocus(Qt::TabFocusReason);
    // A frame around the caption.
    EXPECT_GE(tabMarks() - unfocused, 60) << unfocused;
}

TEST(HistoryWindowKeys, EscAndCtrlWCloseIt) {
    testing_support::TempFolder folder;
    history::HistoryStore store;
    ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
    // Opened from a main window, as the list's menu opens it.
    QWidget main;
    main.show();
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // QPointer becomes null when the window is deleted, which is how the test sees that
        // closing also freed it.
        QPointer<app::HistoryWindow> history = new app::HistoryWindow(store, &main);
        history->show();
        history->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(history.data()));
        // The keys go to the focused control if there is one, otherwise to the window itself.
        QTest::keySequence(Focused() != nullptr ? Focused() : history.data(), keys);
        EXPECT_TRUE(WaitUntil([&] { return !history || !history->isVisible(); }));
        // Deferred deletions are run so that a window closed by deleteLater is really gone before
        // the check.
        testing_support::RunDeferredDeletes();
        EXPECT_FALSE(history);
    }
    // History work still in progress is waited for before the store it uses is closed.
    app::WaitForHistoryWork();
    store.Close();
}

// Against the simulated platform: what the keys send.
class KeyboardDetail : public testing_support::MainWindowFixture {
protected:
    KeyboardDetail() : MainWindowFixture(20) {}

    void SetUp() override {
        // SetUp collects one ticked category and waits until the collect button's caption is back
        // to 1.采集, so each test starts with 20 rows and no pending requests.
        MainWindowFixture::SetUp();
        OpenWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Kit().SetTicked("选择框_美容_面膜", true);
        Click("按钮_采集");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        window->List()->Model().Flush();
        ASSERT_EQ(Kit().RowCount(kItemList), 20);
        // Requests from collecting are dropped, so the tests count only what moving through the
        // detail pane sends.
        sim.ClearRequests();
        // The timer that delays the picture request is found by its object name. Tests read
        // isActive on it to know whether the keys are still settling.
        settle = window->findChild<QTimer*>(QStringLiteral("详情图片_停稳"));
        ASSERT_NE(settle, nullptr);
    }

    std::string Picture(int row) const { return "/pic/" + std::to_string(sim.CategoryItem(6, 1, row).id) + ".png"; }
    bool PictureShown() { return window->findChild<app::PictureBox*>(QStringLiteral("图片框_商品图片"))->HasPicture(); }
    void ClickRow(int row) {
        app::ItemListView* list = window->List();
        // Clicks the centre of the row's cell in column 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 1)).center());
    }

    QTimer* settle = nullptr;
};

TEST_F(KeyboardDetail, ABurstOfArrowsShowsEachRowAtOnceAndAsksOnlyForThePictureWhereItStops) {
    window->List()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->List()->currentIndex().row(), 0);
    // Down to row 8, back up to 6: each row's texts show as the key moves there.
    const std::vector<std::pair<Qt::Key, int>> burst = {
        {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Down, 4}, {Qt::Key_Down, 5},
        {Qt::Key_Down, 6}, {Qt::Key_Down, 7}, {Qt::Key_Down, 8}, {Qt::Key_Up, 7},   {Qt::Key_Up, 6}};
    for (const auto& [key, row] : burst) {
        // The name label must change on each key, before any event loop turn.
        Press(key);
        ASSERT_EQ(Kit().Text("标签_名称"), sim.CategoryItem(6, 1, row).decodedTitle) << row;
        EXPECT_FALSE(PictureShown());
    }
    // The keys came faster than the settle time (no event was handled between them): nothing sent yet.
    EXPECT_TRUE(settle->isActive());
    // No event was handled between the presses, so the timer has not fired and nothing has been
    // sent.
    EXPECT_TRUE(sim.Requests().empty());

    ASSERT_TRUE(WaitUntil([&] { return PictureShown(); }));
    EXPECT_FALSE(settle->isActive());
    const std::vector<testing_support::RecordedRequest> byKeys = sim.Requests();
    ASSERT_EQ(byKeys.size(), 1u);
    // Only the row where the keys stopped is requested. None of the ten rows passed on the way is
    // asked for.
    EXPECT_EQ(byKeys[0].target, Picture(6));

    // A click on the same row sends the very same request.
    ClickRow(6);
    ASSERT_TRUE(sim.WaitForRequests(2));
    const std::vector<testing_support::RecordedRequest> both = sim.Requests();
    ASSERT_EQ(both.size(), 2u);
    // The click's request must match the keys' request in every part: request line, headers and
    // body.
    EXPECT_EQ(both[1].requestLine, both[0].requestLine);
    EXPECT_EQ(both[1].headerLines, both[0].headerLines);
    EXPECT_EQ(both[1].body, both[0].body);
}

TEST_F(KeyboardDetail, AClickOrAnEmptiedListEndsTheWaitOfTheKeys) {
    window->List()->setFocus(Qt::TabFocusReason);
    // A click while the keys still settle: its row shows at once, and only its picture is asked for.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    ASSERT_TRUE(settle->isActive());
    ClickRow(9);
    // The click stops the settle timer, so the rows passed by the keys are never requested.
    EXPECT_FALSE(settle->isActive());
    EXPECT_EQ(Kit().Text("标签_名称"), sim.CategoryItem(6, 1, 9).decodedTitle);
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(); }));
    ASSERT_EQ(sim.Requests().size(), 1u);
    // Only the clicked row's picture was requested.
    EXPECT_EQ(sim.Requests()[0].target, Picture(9));

    // Emptying the list while the keys settle: nothing is asked for.
    sim.ClearRequests();
    window->List()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    ASSERT_TRUE(settle->isActive());
    Click("按钮_清空列表");
    // Clearing the list stops the timer as well, so no request is sent for rows that are gone.
    EXPECT_FALSE(settle->isActive());
    EXPECT_EQ(Kit().RowCount(kItemList), 0);
    EXPECT_TRUE(sim.Requests().empty());
}

} // namespace
