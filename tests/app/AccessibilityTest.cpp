// The windows as a screen reader sees them, read from Qt's accessibility tree in this process: names
// and roles, the list's ticks as checked states, the two links apart, the row an apply run works on;
// and the keys and clicks that were out of reach: Space on any cell, Enter in the keyword box, typed
// page counts, a right click that shows its row, Tab in the login window.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "AppTesting.h"
#include "MainWindowFixture.h"
#include "app/common/GbkQt.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/OddsDialog.h"
#include "app/window/QtToolkit.h"
#include "app/window/RuleCommands.h"
#include "app/window/Widgets.h"
#include "app/window/history/HistoryWindow.h"
#include "app/window/settings/SettingsDialog.h"
#include "collect/Listing.h"
#include "collect/Toolkit.h"

namespace {

using app::FromGbk;
using collect::kItemList;
using testing_support::RecordedRequest;
using testing_support::WaitUntil;

// Every interface under `root` (not into the browser's page), depth first.
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    ASSERT_LT(depth, 30);
    visit(root);
    if (root->object() != nullptr && root->object()->objectName() == QStringLiteral("超文本浏览框1")) {
        return;
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) {
            Walk(child, visit, depth + 1);
        }
    }
}

QString Describe(QAccessibleInterface* iface) {
    QObject* object = iface->object();
    return QString::number(iface->role(), 16) + QLatin1Char(' ') +
           (object != nullptr
                ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName()
                : QStringLiteral("(no object)"));
}

// The controls of the window that take the focus or act, and have no name.
std::vector<QString> Unnamed(QWidget* window) {
    std::vector<QString> unnamed;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    EXPECT_NE(root, nullptr);
    if (root == nullptr) {
        return unnamed;
    }
    Walk(root, [&](QAccessibleInterface* iface) {
        const QAccessible::Role role = iface->role();
        // Cells are read with their row (their own test below); an empty cell says it is empty.
        if (role == QAccessible::Cell || role == QAccessible::TreeItem || role == QAccessible::ListItem ||
            role == QAccessible::Row || role == QAccessible::ColumnHeader || role == QAccessible::RowHeader) {
            return;
        }
        QAccessibleActionInterface* actions = iface->actionInterface();
        const bool acts = actions != nullptr && !actions->actionNames().isEmpty();
        if ((iface->state().focusable || acts) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed.push_back(Describe(iface));
        }
    });
    return unnamed;
}

QAccessibleInterface* Find(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

class Accessibility : public testing_support::MainWindowFixture {
protected:
    Accessibility() : MainWindowFixture(6) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        OpenWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void Collect() {
        Kit().SetTicked("选择框_美容_面膜", true);
        Click("按钮_采集");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        List()->Model().Flush();
        ASSERT_EQ(Kit().RowCount(kItemList), 6);
    }

    app::ItemListView* List() { return window->List(); }
    // A right click as the platform delivers it: the press, then the menu's event, then the release.
    void RightClick(QPoint at) {
        QWidget* rows = List()->viewport();
        QTest::mousePress(rows, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &menu);
        QTest::mouseRelease(rows, Qt::RightButton, {}, at);
    }
    QWidget* Control(const char* name) { return window->Toolkit().Find(name); }
    QRect Cell(int row, int column) { return List()->visualRect(List()->model()->index(row, column)); }

    // The list's cell as the screen reader has it.
    QAccessibleInterface* AccessibleCell(int row, int column) {
        QAccessibleInterface* list = Find(List());
        EXPECT_NE(list, nullptr);
        EXPECT_NE(list->tableInterface(), nullptr);
        return list != nullptr && list->tableInterface() != nullptr ? list->tableInterface()->cellAt(row, column)
                                                                    : nullptr;
    }
};

TEST_F(Accessibility, EveryControlThatTakesTheFocusOrActsHasANameInEveryWindowAndDialog) {
    Collect();
    EXPECT_EQ(Unnamed(window.get()), std::vector<QString>());

    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    login.ShowRememberNote(QStringLiteral("已载入记住的登录"));
    login.show();
    EXPECT_EQ(Unnamed(&login), std::vector<QString>());

    app::SettingsDialog settings(collect::RunSettings{}, true, {});
    settings.show();
    EXPECT_EQ(Unnamed(&settings), std::vector<QString>());

    app::OddsDialog odds;
    odds.show();
    EXPECT_EQ(Unnamed(&odds), std::vector<QString>());

    auto* history = new app::HistoryWindow(window->History());
    history->setAttribute(Qt::WA_DeleteOnClose);
    history->show();
    EXPECT_EQ(Unnamed(history), std::vector<QString>());
    history->close();
}

TEST_F(Accessibility, ControlsSayWhatTheyAreWindowsAreFramesAndDecorationIsNotRead) {
    const struct {
        const char* control;
        QAccessible::Role role;
        const char* name;
        bool described; // a plain description of its own
    } cases[] = {
        {"编辑框_关键词", QAccessible::EditableText, "关键词", true},
        {"编辑框_页数", QAccessible::EditableText, "页数", true},
        {"超级列表框_商品列表", QAccessible::Table, "商品列表", true},
        {"图片框_商品图片", QAccessible::Graphic, "商品图片", false},
        {"按钮_采集", QAccessible::PushButton, "1.采集", false},
        {"选择框_关键词", QAccessible::CheckBox, "关键词采集：", false},
        {"标签1", QAccessible::Separator, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QAccessibleInterface* iface = Find(Control(c.control));
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), FromGbk(c.name));
        const QString description = iface->text(QAccessible::Description);
        EXPECT_EQ(!description.isEmpty(), c.described) << description.toStdString();
        EXPECT_FALSE(Qt::mightBeRichText(description)) << description.toStdString();
    }
    auto* spinner = static_cast<app::UpDown*>(Control("编辑框_页数_spinner"));
    EXPECT_EQ(Find(spinner->UpButton())->text(QAccessible::Name), QStringLiteral("增加页数"));
    EXPECT_EQ(Find(spinner->DownButton())->text(QAccessible::Name), QStringLiteral("减少页数"));
    EXPECT_EQ(Find(Control("编辑框_页数"))->text(QAccessible::Value), QStringLiteral("1"));

    // The windows are frames and the dialogs dialogs.
    EXPECT_EQ(Find(window.get())->role(), QAccessible::Window);
    EXPECT_EQ(Find(window.get())->text(QAccessible::Name), window->windowTitle());
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    EXPECT_EQ(Find(&login)->role(), QAccessible::Window);
    app::OddsDialog odds;
    EXPECT_EQ(Find(&odds)->role(), QAccessible::Dialog);

    // The note of the login window, whose tooltip is markup, is described in plain words.
    login.ShowRememberNote(QStringLiteral("未能从密钥环读取登录：<b>拒绝</b> & 超时"));
    auto* note = login.findChild<QWidget*>(QStringLiteral("remember_note"));
    ASSERT_TRUE(Qt::mightBeRichText(note->toolTip()));
    EXPECT_EQ(Find(note)->text(QAccessible::Description), QStringLiteral("未能从密钥环读取登录：<b>拒绝</b> & 超时"));

    // The picture is described by the name of the item it shows.
    Collect();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, Cell(2, collect::kColTitle).center());
    auto* picture = static_cast<app::PictureBox*>(Control("图片框_商品图片"));
    ASSERT_TRUE(WaitUntil([&] { return picture->HasPicture(); }));
    EXPECT_EQ(Find(picture)->text(QAccessible::Description), FromGbk(sim.CategoryItem(6, 1, 2).decodedTitle));
}

TEST_F(Accessibility, TheTwoLinksAreTwoObjectsDrawnAsTheOneTextWas) {
    QWidget* usage = window->findChild<QWidget*>(QStringLiteral("简单超文本框1"));
    QWidget* forum = window->findChild<QWidget*>(QStringLiteral("简单超文本框_论坛"));
    ASSERT_NE(usage, nullptr);
    ASSERT_NE(forum, nullptr);
    const QString usageName = Find(usage)->text(QAccessible::Name);
    const QString forumName = Find(forum)->text(QAccessible::Name);
    EXPECT_EQ(usageName, QStringLiteral("相关链接：软件使用说明"));
    EXPECT_EQ(forumName, QStringLiteral("Belmoray论坛"));

    // A click on each link reaches its own label.
    const QString whole =
        QStringLiteral("相关链接：<a href=\"x\">软件使用说明</a>&nbsp;&nbsp;&nbsp;<a href=\"y\">Belmoray论坛</a>");
    const auto at = [&](const QString& text) {
        const int x = static_cast<int>(static_cast<app::HtmlLabel*>(usage)->XOf(whole, text)) + 3;
        return usage->mapTo(window.get(), QPoint(x, usage->height() / 2));
    };
    EXPECT_EQ(window->childAt(at(QStringLiteral("软件使用说明"))), usage);
    EXPECT_EQ(window->childAt(at(QStringLiteral("Belmoray论坛"))), forum);

    const QImage apart = window->grab(usage->geometry()).toImage();
    // The one label of before in the same place, the two hidden.
    auto probe = std::make_unique<app::HtmlLabel>(window.get());
    probe->setGeometry(usage->geometry());
    probe->SetHtml(whole);
    probe->show();
    usage->hide();
    forum->hide();
    const QImage together = window->grab(usage->geometry()).toImage();
    ASSERT_EQ(together.size(), apart.size());

    int differing = 0;
    for (int y = 0; y < together.height(); ++y) {
        for (int x = 0; x < together.width(); ++x) {
            differing += together.pixelColor(x, y) != apart.pixelColor(x, y) ? 1 : 0;
        }
    }
    // Something was drawn, the same either way.
    EXPECT_EQ(differing, 0);
    EXPECT_NE(together, window->grab(QRect(usage->x(), usage->y() + 20, usage->width(), usage->height())).toImage());
}

TEST_F(Accessibility, TicksReadAsCheckedAndUncheckedAsTheModelHasThemHoweverTheyChange) {
    Collect();
    app::ItemListModel& model = List()->Model();
    // Each row's tick cell against the model: checkable, checked exactly when ticked, its name
    // saying so, and every cell of the row describing the tick, title and outcome.
    const auto agree = [&](const char* how) {
        SCOPED_TRACE(how);
        for (int row = 0; row < model.Rows(); ++row) {
            QAccessibleInterface* tick = AccessibleCell(row, 0);
            ASSERT_NE(tick, nullptr);
            const bool ticked = model.Tick(row) == 1;
            EXPECT_EQ(tick->role(), QAccessible::CheckBox) << row;
            EXPECT_EQ(AccessibleCell(row, collect::kColTitle)->role(), QAccessible::Cell) << row;
            EXPECT_TRUE(tick->state().checkable) << row;
            EXPECT_EQ(bool(tick->state().checked), ticked) << row;
            EXPECT_TRUE(
                tick->text(QAccessible::Name).endsWith(ticked ? QStringLiteral("已勾选") : QStringLiteral("未勾选")))
                << tick->text(QAccessible::Name).toStdString();
            const QString summary = AccessibleCell(row, collect::kColTitle)->text(QAccessible::Description);
            EXPECT_TRUE(summary.startsWith(ticked ? QStringLiteral("已勾选") : QStringLiteral("未勾选")))
                << summary.toStdString();
            EXPECT_TRUE(summary.contains(FromGbk(model.Cell(row, collect::kColTitle)))) << summary.toStdString();
            const QString outcome = FromGbk(model.Cell(row, collect::kColResult));
            EXPECT_EQ(summary.contains(QStringLiteral("结果：")), !outcome.isEmpty()) << summary.toStdString();
            EXPECT_TRUE(summary.contains(outcome)) << summary.toStdString();
        }
    };
    agree("none yet");

    // The mouse on the tick box.
    const QRect box = Cell(1, 0);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    ASSERT_EQ(model.Tick(1), 1);
    agree("mouse");
    // Space, 2.全选 (twice), a rule's ticking, picking the selected rows, an outcome.
    List()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(List(), Qt::Key_Space);
    agree("space");
    Click("按钮_全选");
    agree("select all");
    Click("按钮_全选");
    agree("select none");
    Kit().SetTick(kItemList, 4, true);
    Kit().SetCellText(kItemList, 4, collect::kColResult, "申请成功");
    agree("rules and an outcome");
    List()->selectionModel()->select(List()->model()->index(3, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->ListMenu()->clear();
    window->FillListMenu(*window->ListMenu());
    QAction* pick = window->ListMenu()->findChild<QAction*>(QStringLiteral("动作_勾选选中的行"));
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    ASSERT_EQ(model.Tick(3), 1);
    agree("picked");
}

TEST_F(Accessibility, TheTickCellsToggleActionTicksAndUnticksItsRowAsTheProgramSeesIt) {
    Collect();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    // The tick cell toggles first; the other cells only make their row current.
    QAccessibleActionInterface* title = AccessibleCell(2, collect::kColTitle)->actionInterface();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->actionNames(), QStringList{focus});
    const struct {
        int row;
        int ticked; // the row's tick afterwards, and the rows ticked in all
        int total;
    } steps[] = {{2, 1, 1}, {4, 1, 2}, {2, 0, 1}, {4, 0, 0}, {0, 1, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        QAccessibleInterface* tick = AccessibleCell(step.row, 0);
        ASSERT_NE(tick, nullptr);
        QAccessibleActionInterface* actions = tick->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_EQ(actions->actionNames(), (QStringList{toggle, focus}));
        actions->doAction(toggle);
        // The program's own reading of the list and the cell's state agree; no other row changed.
        EXPECT_EQ(Kit().Tick(kItemList, step.row), step.ticked);
        EXPECT_EQ(bool(tick->state().checked), step.ticked == 1);
        int total = 0;
        for (int row = 0; row < Kit().RowCount(kItemList); ++row) {
            total += Kit().Tick(kItemList, row);
        }
        EXPECT_EQ(total, step.total);
    }

    // Set-focus on a title makes its row the current and only selected one, as a click does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    AccessibleCell(3, collect::kColTitle)->actionInterface()->doAction(focus);
    EXPECT_EQ(List()->currentIndex(), List()->model()->index(3, collect::kColTitle));
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{3});
    EXPECT_TRUE(AccessibleCell(3, collect::kColTitle)->state().focused);
    EXPECT_TRUE(AccessibleCell(3, 0)->state().selected);
    EXPECT_FALSE(AccessibleCell(2, 0)->state().selected);
    QAccessibleTableInterface* table = Find(List())->tableInterface();
    EXPECT_EQ(table->selectedRows(), QList<int>{3});
    EXPECT_TRUE(table->selectRow(5));
    EXPECT_EQ(table->selectedRows(), (QList<int>{3, 5}));
    EXPECT_TRUE(table->unselectRow(3));
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{5});
}

TEST_F(Accessibility, TheListOpensItsMenuFromTheTreeAndTheMenuOpensTheHistory) {
    Collect();
    QAccessibleInterface* list = Find(List());
    QAccessibleActionInterface* actions = list->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_TRUE(WaitUntil([&] { return window->ListMenu()->isVisible(); }));
    // The menu as the reader has it: its item 申请记录… pressed opens the history window.
    QAccessibleInterface* menu = Find(window->ListMenu());
    QAccessibleInterface* records = nullptr;
    QStringList items;
    for (int i = 0; i < menu->childCount(); ++i) {
        items << menu->child(i)->text(QAccessible::Name);
        if (items.back().startsWith(QStringLiteral("申请记录"))) {
            records = menu->child(i);
        }
    }
    ASSERT_NE(records, nullptr) << items.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(records->actionInterface(), nullptr);
    records->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUntil([&] {
        auto* history = window->findChild<app::HistoryWindow*>();
        return history != nullptr && history->isVisible();
    }));
    EXPECT_EQ(Find(window->findChild<app::HistoryWindow*>())->role(), QAccessible::Window);
}

// What the accessibility events about the list said, each read as a screen reader reads it when
// it hears of the event: the interface the event names.
struct Heard {
    QAccessible::Event type;
    QAccessibleInterface* iface;
};
std::vector<Heard>* heard = nullptr;
const QObject* heardFrom = nullptr;

void Hear(QAccessibleEvent* event) {
    if (heard != nullptr && event->object() == heardFrom) {
        heard->push_back({event->type(), event->accessibleInterface()});
    }
}

// Qt's item views tell of a new current cell only while a reader listens, which the offscreen
// platform never says: this one runs with the accessibility bridge on, on an X server of its own
// (the ctest entry Accessibility.ReaderEventsOnAnXServer).
TEST_F(Accessibility, TheCellTheListSaysHasTheFocusIsTheCurrentCell) {
    if (!QAccessible::isActive()) {
        GTEST_SKIP() << "no accessibility bridge: run by Accessibility.ReaderEventsOnAnXServer";
    }
    Collect();
    std::vector<Heard> events;
    heard = &events;
    heardFrom = List();
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(Hear);
    const auto restore = qScopeGuard([&] {
        QAccessible::installUpdateHandler(before);
        heard = nullptr;
    });

    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, Cell(1, collect::kColTitle).center());
    List()->setFocus(Qt::OtherFocusReason);
    const struct {
        Qt::Key key; // none: the click above
        int row;
    } steps[] = {{Qt::Key_unknown, 1}, {Qt::Key_Down, 2}, {Qt::Key_End, 5}, {Qt::Key_Up, 4}, {Qt::Key_Home, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        if (step.key != Qt::Key_unknown) {
            events.clear();
            QTest::keyClick(List(), step.key);
        }
        const QModelIndex current = List()->currentIndex();
        ASSERT_EQ(current.row(), step.row);
        const auto focus =
            std::find_if(events.rbegin(), events.rend(), [](const Heard& h) { return h.type == QAccessible::Focus; });
        ASSERT_NE(focus, events.rend());
        ASSERT_NE(focus->iface, nullptr);
        EXPECT_EQ(focus->iface, AccessibleCell(current.row(), current.column()));
        QAccessibleTableCellInterface* cell = focus->iface->tableCellInterface();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->rowIndex(), step.row);
        EXPECT_EQ(cell->columnIndex(), current.column());
        EXPECT_TRUE(focus->iface->state().focused);
        EXPECT_EQ(Find(List())->focusChild(), focus->iface);
        // The selection the reader hears of is the same row.
        const auto selected = std::find_if(events.rbegin(), events.rend(),
                                           [](const Heard& h) { return h.type == QAccessible::SelectionAdd; });
        ASSERT_NE(selected, events.rend());
        ASSERT_NE(selected->iface, nullptr);
        EXPECT_EQ(selected->iface->tableCellInterface()->rowIndex(), step.row);
        EXPECT_TRUE(selected->iface->state().selected);
    }
}

TEST_F(Accessibility, CellsKeepTheirInterfaceWhileTheirRowStaysAndLoseItWithTheirRowOrTheList) {
    Collect();
    // The header's cells come first, named as the columns; then the rows' cells, row by row.
    QAccessibleInterface* list = Find(List());
    EXPECT_EQ(list->childCount(), (6 + 1) * collect::kItemColumnCount);
    EXPECT_EQ(list->child(collect::kColTitle)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(list->child(collect::kColTitle)->text(QAccessible::Name),
              FromGbk(collect::ItemColumnAt(collect::kColTitle).header));
    EXPECT_EQ(list->tableInterface()->columnDescription(collect::kColTitle),
              list->child(collect::kColTitle)->text(QAccessible::Name));
    EXPECT_EQ(list->indexOfChild(list->tableInterface()->cellAt(3, 2)), 4 * collect::kItemColumnCount + 2);

    QAccessibleInterface* title = AccessibleCell(2, collect::kColTitle);
    ASSERT_NE(title, nullptr);
    const QAccessible::Id titleId = QAccessible::uniqueId(title);
    const QAccessible::Id headerId = QAccessible::uniqueId(Find(List())->child(collect::kColTitle));
    const QString before = title->text(QAccessible::Name);
    // The same cell each time it is asked for, and still after rows are appended below it.
    EXPECT_EQ(AccessibleCell(2, collect::kColTitle), title);
    List()->Model().Append();
    List()->Model().Flush();
    ASSERT_EQ(List()->model()->rowCount(), 7);
    EXPECT_EQ(AccessibleCell(2, collect::kColTitle), title);
    EXPECT_EQ(QAccessible::accessibleInterface(titleId), title);
    EXPECT_EQ(title->text(QAccessible::Name), before);

    // Emptied, the list has none; collected again, new cells read the new rows.
    Click("按钮_清空列表");
    ASSERT_EQ(List()->model()->rowCount(), 0);
    EXPECT_EQ(QAccessible::accessibleInterface(titleId), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(headerId), nullptr);
    EXPECT_EQ(AccessibleCell(0, 0), nullptr);
    EXPECT_EQ(Find(List())->childCount(), collect::kItemColumnCount);
    Collect();
    QAccessibleInterface* again = AccessibleCell(2, collect::kColTitle);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isValid());
    EXPECT_EQ(again->text(QAccessible::Name), FromGbk(List()->Model().Cell(2, collect::kColTitle)));

    // The list's cells go with it.
    std::vector<QAccessible::Id> ids;
    for (int row = 0; row < 6; ++row) {
        ids.push_back(QAccessible::uniqueId(AccessibleCell(row, 0)));
    }
    window.reset();
    for (const QAccessible::Id id : ids) {
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    }
}

TEST_F(Accessibility, SpaceTicksTheCurrentRowWhicheverCellIsCurrentAndHoweverItBecameCurrent) {
    Collect();
    app::ItemListModel& model = List()->Model();
    // A click on a title, then Space: ticked; Space again: not.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, Cell(2, collect::kColTitle).center());
    ASSERT_EQ(List()->currentIndex().row(), 2);
    ASSERT_EQ(List()->currentIndex().column(), collect::kColTitle);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_EQ(model.Tick(2), 1);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_EQ(model.Tick(2), 0);
    // The arrows from there keep the title column: each Space ticks the row it reached, only it.
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_Space);
    QTest::keyClick(List(), Qt::Key_Up);
    QTest::keyClick(List(), Qt::Key_Up);
    QTest::keyClick(List(), Qt::Key_Space);
    std::vector<int> ticks;
    for (int row = 0; row < model.Rows(); ++row) {
        ticks.push_back(model.Tick(row));
    }
    EXPECT_EQ(ticks, (std::vector<int>{0, 1, 0, 1, 0, 0}));
    // A right click makes its row current: Space ticks that one.
    RightClick(Cell(5, collect::kColResult).center());
    ASSERT_TRUE(WaitUntil([&] { return window->ListMenu()->isVisible(); }));
    QTest::keyClick(window->ListMenu(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !window->ListMenu()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    List()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_EQ(model.Tick(5), 1);
    // With Ctrl, Space stays Qt's own selection key.
    QTest::keyClick(List(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(model.Tick(5), 1);
}

TEST_F(Accessibility, ARightClickShowsItsRowWithTheVeryRequestsOfALeftClickBeforeTheMenuOpens) {
    Collect();
    auto* picture = static_cast<app::PictureBox*>(Control("图片框_商品图片"));
    const auto pictureRequests = [&] {
        std::vector<RecordedRequest> requests;
        for (const RecordedRequest& request : sim.Requests()) {
            if (request.target.rfind("/pic/", 0) == 0) {
                requests.push_back(request);
            }
        }
        return requests;
    };
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, Cell(1, collect::kColTitle).center());
    ASSERT_TRUE(WaitUntil([&] { return picture->HasPicture(); }));
    sim.ClearRequests();

    // What the pane shows when the menu opens.
    std::string shownAtMenu;
    QObject::connect(window->ListMenu(), &QMenu::aboutToShow, window.get(),
                     [&] { shownAtMenu = Kit().Text("标签_名称"); });
    RightClick(Cell(4, collect::kColTitle).center());
    ASSERT_TRUE(WaitUntil([&] { return window->ListMenu()->isVisible(); }));
    EXPECT_EQ(shownAtMenu, sim.CategoryItem(6, 1, 4).decodedTitle);
    EXPECT_EQ(List()->currentIndex().row(), 4);
    EXPECT_EQ(List()->SelectedRows(), std::vector<int>{4});
    // 打开商品页面 acts on the row the pane shows.
    QAction* open = window->ListMenu()->findChild<QAction*>(QStringLiteral("动作_打开商品页面"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    QTest::keyClick(window->ListMenu(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return pictureRequests().size() == 1; }));
    const RecordedRequest byRight = pictureRequests()[0];
    EXPECT_EQ(byRight.target, "/pic/" + std::to_string(sim.CategoryItem(6, 1, 4).id) + ".png");

    // A left click on the same row sends the very same request.
    sim.ClearRequests();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, Cell(4, collect::kColTitle).center());
    ASSERT_TRUE(WaitUntil([&] { return pictureRequests().size() == 1; }));
    EXPECT_EQ(pictureRequests()[0].requestLine, byRight.requestLine);
    EXPECT_EQ(pictureRequests()[0].headerLines, byRight.headerLines);
    EXPECT_EQ(sim.Requests().size(), 1u);
}

TEST_F(Accessibility, EnterInTheKeywordBoxCollectsWithTheVeryRequestsOfTheButton) {
    Kit().SetTicked("选择框_关键词", true);
    Kit().SetText("编辑框_关键词", "面膜");
    Kit().SetText("编辑框_页数", "2");
    std::vector<std::vector<RecordedRequest>> runs;
    for (const auto& start :
         std::vector<std::function<void()>>{[&] { Click("按钮_采集"); },
                                            [&] {
                                                Control("编辑框_关键词")->setFocus(Qt::TabFocusReason);
                                                QTest::keyClick(Control("编辑框_关键词"), Qt::Key_Return);
                                            }}) {
        Click("按钮_清空列表");
        sim.ClearRequests();
        start();
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        runs.push_back(sim.Requests());
        // The listing's address carries the time of the request (t=milliseconds): that alone may differ.
        for (RecordedRequest& request : runs.back()) {
            static const std::regex stamp("&t=[0-9]+");
            request.raw = std::regex_replace(request.raw, stamp, "&t=T");
        }
    }
    ASSERT_EQ(runs[0].size(), 2u);
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[1][i].raw, runs[0][i].raw) << i;
    }
    EXPECT_EQ(Kit().RowCount(kItemList), 12);
}

TEST_F(Accessibility, ThePageCountTakesTypedDigitsWithinOneToTenAndSaysTheRangeOtherwise) {
    auto* pages = static_cast<QLineEdit*>(Control("编辑框_页数"));
    pages->setFocus(Qt::TabFocusReason);
    const struct {
        const char* keys; // typed at the end; '<' is Backspace
        const char* after;
        bool refused;
    } steps[] = {
        {"<", "", false},  {"7", "7", false}, {"<1", "1", false}, {"0", "10", false}, {"1", "10", true},
        {"<<0", "", true}, {"5", "5", false}, {"9", "5", true},   {"a", "5", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        QToolTip::hideText();
        ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
        pages->end(false);
        for (const char* key = step.keys; *key != '\0'; ++key) {
            if (*key == '<') {
                QTest::keyClick(pages, Qt::Key_Backspace);
            } else {
                QTest::keyClick(pages, *key);
            }
        }
        EXPECT_EQ(pages->text(), QString::fromLatin1(step.after));
        EXPECT_EQ(QToolTip::isVisible(), step.refused);
        if (step.refused) {
            EXPECT_EQ(QToolTip::text(), QStringLiteral("只能填 1 到 10"));
        }
    }
    // The arrows still step it; emptied and left, it takes its last number back.
    QTest::keyClick(pages, Qt::Key_Up);
    EXPECT_EQ(pages->text(), QStringLiteral("6"));
    QTest::keyClick(pages, Qt::Key_Backspace);
    ASSERT_EQ(pages->text(), QString());
    Control("按钮_采集")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(pages->text(), QStringLiteral("6"));
}

TEST_F(Accessibility, TheRowBeingAppliedIsMarkedAndTheScreenReaderHearsIt) {
    Collect();
    app::ItemListModel& model = List()->Model();
    // What the outcome cells showed, in order, as they changed; what a screen reader told of the
    // change would read then: the cell's name and the list's description.
    std::vector<std::pair<int, QString>> shown;
    std::vector<QString> read;
    std::vector<QString> described;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, window.get(), [&](const QModelIndex& first) {
        if (first.column() == collect::kColResult) {
            shown.emplace_back(first.row(), first.data().toString());
            read.push_back(AccessibleCell(first.row(), first.column())->text(QAccessible::Name));
            described.push_back(Find(List())->text(QAccessible::Description));
        }
    });
    Kit().SetTick(kItemList, 1, true);
    Kit().SetTick(kItemList, 4, true);
    Click("按钮_申请");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }, 60000));

    // Each ticked row showed the mark, then its outcome in its place; no other row was touched.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    const QString mark = app::ItemListModel::ApplyingText();
    ASSERT_GE(shown.size(), 4u);
    const std::vector<std::pair<int, QString>> expected = {{1, mark},
                                                           {1, FromGbk(model.Cell(1, collect::kColResult))},
                                                           {4, mark},
                                                           {4, FromGbk(model.Cell(4, collect::kColResult))}};
    const std::vector<std::pair<int, QString>> first(shown.begin(), shown.begin() + 4);
    EXPECT_EQ(first, expected);
    for (const auto& [row, text] : shown) {
        EXPECT_TRUE(row == 1 || row == 4) << row;
    }
    EXPECT_FALSE(model.Cell(1, collect::kColResult).empty());
    EXPECT_EQ(model.ApplyingRow(), -1);
    for (int row = 0; row < model.Rows(); ++row) {
        EXPECT_NE(model.index(row, collect::kColResult).data().toString(), mark) << row;
    }

    // The screen reader reads the mark on the cell and the list says which row it works on.
    const auto contains = [](const std::vector<QString>& texts, const QString& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(contains(read, mark));
    for (const int row : {1, 4}) {
        EXPECT_TRUE(contains(
            described,
            QStringLiteral("正在申请第 %1 行：%2").arg(row + 1).arg(FromGbk(model.Cell(row, collect::kColTitle)))))
            << row;
    }
    EXPECT_EQ(Find(List())->text(QAccessible::Description), app::ItemListView::Description());
}

TEST_F(Accessibility, TabInTheLoginWindowGoesFromThePageToRememberLoginThenToTheButton) {
    window.reset();
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    login.show();
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    auto* remember = login.findChild<QCheckBox*>(QStringLiteral("选择框_记住登录"));
    auto* capture = login.findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie"));
    QWidget* page = login.Browser();
    // In the focus chain: the page (or the page's own widget inside it), the box, the button; the
    // window itself, which takes no focus, may stand between the page and the box.
    QWidget* before = remember->previousInFocusChain();
    if (before == &login) {
        before = before->previousInFocusChain();
    }
    EXPECT_TRUE(before == page || page->isAncestorOf(before)) << before->metaObject()->className();
    EXPECT_EQ(remember->nextInFocusChain(), capture);
    remember->setEnabled(true);
    remember->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remember, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), capture);
    QTest::keyClick(capture, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), remember);
}

} // namespace
