/*
 * Builds and shows both windows, then compares every control named in kControls with the form's
 * layout: its class, parent, geometry, text read through a toolkit, and its enabled, visible and
 * tick state. It then checks the page-count box and its spinner, the nine list columns, the words
 * and link targets of the HTML labels (parsed by ReadHtml), and the tab pages against
 * collect::CategoryTable. A second test checks that the frame the item list keeps beside itself
 * dies with the list, whichever of the list and its parent is deleted first.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/Addresses.h"
#include "app/common/GbkQt.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/Widgets.h"
#include "collect/CategoryTable.h"
#include "collect/Listing.h"

namespace {

using app::FromGbk;

// One control's expected state; x, y, w, h are compared with QWidget::geometry(), so they are
// relative to the parent widget, not to the window.
struct Expected {
    const char* window;
    const char* name;
    // Compared with metaObject()->className(), so it must be the exact most-derived class, with
    // its namespace written out, as in app::CheckBox.
    const char* kind;   // class name
    const char* parent; // "" for the window itself
    int x, y, w, h;
    // An empty string still gets compared and requires empty text; only nullptr skips the check.
    const char* text; // nullptr: not compared here
    // Read only for QCheckBox controls; no row sets it, so each listed check box must start
    // unticked.
    bool ticked = false;
};

// Every control of both windows as the form lays them out; texts in GBK like the program's.
const Expected kControls[] = {
    {"LoginWindow", "超文本浏览框1", "QWebEngineView", "", 3, 4, 781, 272, nullptr},
    {"LoginWindow", "按钮_取登陆Cookie", "QPushButton", "", 249, 278, 288, 32, "成功登陆淘宝后点击此按钮载入主窗口"},

    {"MainWindow", "高级选择夹1", "app::PlacedTabWidget", "", -1, 0, 544, 87, nullptr},
    {"MainWindow", "分组框2", "QGroupBox", "", 3, 86, 180, 140, ""},
    {"MainWindow", "标签4", "QLabel", "分组框2", 10, 11, 40, 24, "页数："},
    {"MainWindow", "编辑框_页数", "QLineEdit", "", 46, 100, 25, 20, "1"},
    {"MainWindow", "标签11", "QLabel", "分组框2", 100, 16, 72, 16, "选择采集页数"},
    {"MainWindow", "选择框_关键词", "app::CheckBox", "分组框2", 8, 41, 96, 16, "关键词采集："},
    {"MainWindow", "编辑框_关键词", "QLineEdit", "分组框2", 95, 39, 79, 20, ""},
    {"MainWindow", "标签1", "QLabel", "分组框2", 5, 54, 168, 16, "_____________________________"},
    {"MainWindow", "按钮_全选", "QPushButton", "分组框2", 97, 75, 75, 25, "2.全选"},
    {"MainWindow", "按钮_清空列表", "QPushButton", "分组框2", 9, 106, 75, 25, "清空列表"},
    {"MainWindow", "按钮_采集", "QPushButton", "", 12, 161, 75, 25, "1.采集"},
    {"MainWindow", "按钮_申请", "QPushButton", "", 100, 193, 75, 25, "开始申请"},
    {"MainWindow", "分组框1", "QGroupBox", "", 3, 224, 180, 129, ""},
    {"MainWindow", "标签17", "QLabel", "分组框1", 11, 8, 72, 24, "使用说明："},
    {"MainWindow", "标签2", "QLabel", "分组框1", 10, 30, 161, 16, "1.选择商品分类或填写关键词"},
    {"MainWindow", "标签3", "QLabel", "分组框1", 10, 49, 161, 16, "2.设置需要采集的页数"},
    {"MainWindow", "标签14", "QLabel", "分组框1", 10, 68, 161, 16, "3.点击[采集]按钮采集商品"},
    {"MainWindow", "标签15", "QLabel", "分组框1", 10, 87, 161, 16, "4.点击[全选]或手选试用试品"},
    {"MainWindow", "标签16", "QLabel", "分组框1", 10, 106, 161, 16, "5.点击[开始申请]即自动申请"},
    {"MainWindow", "超级列表框_商品列表", "app::ItemListView", "", 187, 91, 348, 261, nullptr},
    {"MainWindow", "分组框4", "QGroupBox", "", 3, 351, 533, 128, ""},
    {"MainWindow", "图片框_商品图片", "app::PictureBox", "分组框4", 8, 12, 176, 110, ""},
    {"MainWindow", "标签_名称", "QLabel", "分组框4", 261, 12, 247, 16, "BelmorayQuorvane"},
    {"MainWindow", "简单超文本框2", "app::HtmlLabel", "分组框4", 260, 37, 264, 16, nullptr},
    {"MainWindow", "标签24", "QLabel", "分组框4", 196, 59, 56, 16, "商品价格："},
    {"MainWindow", "标签13", "QLabel", "", 199, 363, 56, 16, "商品名称："},
    {"MainWindow", "标签25", "QLabel", "", 199, 387, 55, 16, "商品链接："},
    {"MainWindow", "标签_价格", "QLabel", "", 263, 410, 248, 16, "0元"},
    {"MainWindow", "标签23", "QLabel", "", 199, 434, 56, 16, "提供份数："},
    {"MainWindow", "标签_份数", "QLabel", "", 263, 434, 256, 16, "不限量"},
    {"MainWindow", "标签22", "QLabel", "", 199, 457, 56, 16, "申请人数："},
    {"MainWindow", "标签_人数", "QLabel", "", 263, 457, 264, 16, "见者有份"},
    {"MainWindow", "分组框3", "QGroupBox", "", 3, 477, 533, 72, ""},
    {"MainWindow", "标签6", "QLabel", "分组框3", 8, 11, 377, 16,
     "每个账号每天都有申请数量上限的，达到上限后自动停止申请"},
    {"MainWindow", "标签5", "QLabel", "", 11, 507, 448, 16,
     "请尽量不要在晚上10点-12点之间使用软件，新增商品状态是未开始，会申请失败"},
    {"MainWindow", "简单超文本框1", "app::HtmlLabel", "", 9, 527, 213, 16, nullptr},
};

// Tab captions by tab index 0 to 8; CategoryEntry::page counts from 1, so page p's boxes sit on
// tab p - 1.
const char* const kPageCaptions[] = {"美容护肤", "服装/配饰", "美食保健", "手机数码", "彩妆香水",
                                     "家居日用", "家用电器",  "母婴用品", "其他试用"};

struct Column {
    const char* header;
    int width;
};
// Read with indexes up to collect::kItemColumnCount, so this array must have at least that many
// rows; a width of 0 marks a column that holds data but is not shown.
const Column kColumns[] = {{"序号", 50},   {"商品名称", 200}, {"申请结果", 78}, {"URL", 0}, {"ID", 0},
                           {"图片url", 0}, {"申请人数", 0},   {"份数", 0},      {"价格", 0}};

// The text a person sees in an HTML label, and the addresses of its links.
void ReadHtml(const QString& html, QString* shown, QStringList* links) {
    // Parsing the HTML lets the test compare what is displayed rather than the exact markup.
    QTextDocument document;
    document.setHtml(html);
    *shown = document.toPlainText().replace(QChar(0xa0), QLatin1Char(' '));
    // One link split into several fragments (for example, part of it bold) repeats its href;
    // previous keeps it from being counted twice, while the same href after non-link text is added
    // again.
    QString previous;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            // Appends without clearing, so the caller can collect the links of several labels into
            // one list.
            if (!href.isEmpty() && href != previous) {
                links->append(href);
            }
            previous = href;
        }
    }
}

TEST(WindowLayout, EveryControlOfBothWindowsAndEveryCategoryBoxIsWhereTheFormPutsIt) {
    auto login = std::make_unique<app::LoginWindow>();
    auto main = std::make_unique<app::MainWindow>();
    login->show();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login.get()));

    EXPECT_EQ(login->geometry(), QRect(50, 50, 793, 341));
    EXPECT_EQ(login->windowTitle(), QStringLiteral("登录淘宝 — Quorvane"));
    EXPECT_TRUE(login->Profile()->isOffTheRecord());
    EXPECT_EQ(main->geometry(), QRect(50, 50, 544, 580));
    EXPECT_EQ(main->findChild<QMenuBar*>(), nullptr);

    // The login window offers no Toolkit() of its own, so a QtToolkit is built over it to read its
    // controls by name.
    app::QtToolkit loginKit(login.get());
    for (const Expected& e : kControls) {
        SCOPED_TRACE(FromGbk(e.name).toStdString());
        QWidget* window = std::string(e.window) == "LoginWindow" ? static_cast<QWidget*>(login.get()) : main.get();
        collect::Toolkit& kit = window == main.get() ? static_cast<collect::Toolkit&>(main->Toolkit()) : loginKit;
        // The search is recursive; exactly one match is required because the toolkit finds
        // controls by object name, and a duplicate name would make that lookup ambiguous.
        const QList<QWidget*> same = window->findChildren<QWidget*>(FromGbk(e.name));
        ASSERT_EQ(same.size(), 1);
        QWidget* control = same.first();
        EXPECT_STREQ(control->metaObject()->className(), e.kind);
        // A non-empty parent names a group box; an empty one means the control sits directly on
        // the window.
        EXPECT_EQ(control->parentWidget()->objectName(), *e.parent ? FromGbk(e.parent) : window->objectName());
        EXPECT_EQ(control->geometry(), QRect(e.x, e.y, e.w, e.h));
        if (e.text) {
            // The toolkit's text is compared with the table's GBK bytes, so the check covers the
            // encoding the program reads as well as the words.
            EXPECT_EQ(kit.Text(e.name), e.text);
        }
        EXPECT_TRUE(kit.IsEnabled(e.name));
        EXPECT_TRUE(control->isVisible());
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            EXPECT_EQ(box->isChecked(), e.ticked);
        }
        if (auto* group = qobject_cast<QGroupBox*>(control)) {
            EXPECT_TRUE(group->title().isEmpty());
        }
    }

    // The page count box: centred, typed into only within its bounds, and joined to its spinner.
    auto* pages = main->findChild<QLineEdit*>(QStringLiteral("编辑框_页数"));
    EXPECT_FALSE(pages->isReadOnly());
    ASSERT_NE(pages->validator(), nullptr);
    // Only the horizontal bits are checked; the vertical alignment is left free.
    EXPECT_EQ(pages->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    auto* spinner = main->findChild<QWidget*>(QStringLiteral("编辑框_页数_spinner"));
    ASSERT_NE(spinner, nullptr);
    // 71 = 46 + 25, the page box's x plus its width, and 100 is its top, so the spinner sits flush
    // against the box's right edge.
    EXPECT_EQ(spinner->geometry().topLeft(), QPoint(71, 100));

    // The list: nine columns with their headers and widths, the last six zero wide.
    app::ItemListView* list = main->List();
    ASSERT_EQ(list->model()->columnCount(), collect::kItemColumnCount);
    for (int c = 0; c < collect::kItemColumnCount; ++c) {
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), FromGbk(kColumns[c].header));
        // Widths are read through the toolkit, which reports 0 for each hidden column.
        EXPECT_EQ(main->Toolkit().ColumnWidth(collect::kItemList, c), kColumns[c].width);
    }
    EXPECT_EQ(main->Toolkit().RowCount(collect::kItemList), 0);

    // The two HTML labels show their words and link to the maker's pages.
    const QString usage = app::UsagePageUrl().toString(QUrl::FullyEncoded);
    QString shown;
    QStringList links;
    // The related links are two labels side by side on one line (AccessibilityTest: drawn as one).
    ReadHtml(main->findChild<QLabel*>(QStringLiteral("简单超文本框1"))->text(), &shown, &links);
    EXPECT_EQ(shown, QStringLiteral("相关链接：软件使用说明"));
    auto* forum = main->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框_论坛"));
    ASSERT_NE(forum, nullptr);
    // links is not cleared before this call, so it ends up holding one link from each of the two
    // labels.
    ReadHtml(forum->Html(), &shown, &links);
    EXPECT_EQ(shown, QStringLiteral("Belmoray论坛"));
    EXPECT_EQ(links, QStringList({usage, usage}));
    // This is the same rectangle as 简单超文本框1, so the two labels overlap completely.
    EXPECT_EQ(forum->geometry(), QRect(9, 527, 213, 16));
    // It takes the mouse only over its own link, right of the first one's.
    EXPECT_GT(forum->mask().boundingRect().left(), 100);
    // Cleared so that only the third label's links are compared; shown is simply overwritten.
    links.clear();
    ReadHtml(main->findChild<QLabel*>(QStringLiteral("简单超文本框2"))->text(), &shown, &links);
    EXPECT_EQ(shown, QStringLiteral("Belmoray论坛"));
    EXPECT_EQ(links, QStringList({usage}));

    // The tab control: nine pages, and each of the 111 boxes on its page at its place in the control.
    auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    ASSERT_EQ(tabs->count(), 9);
    for (int page = 0; page < 9; ++page) {
        EXPECT_EQ(tabs->tabText(page), FromGbk(kPageCaptions[page]));
    }
    int boxes = 0;
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        SCOPED_TRACE(FromGbk(entry.box).toStdString());
        auto* box = main->findChild<QCheckBox*>(FromGbk(entry.box));
        ASSERT_NE(box, nullptr);
        ++boxes;
        EXPECT_EQ(box->parentWidget(), tabs->widget(entry.page - 1));
        // Mapping to the tab control, not to the page, means the table's left and top include the
        // height of the tab bar.
        EXPECT_EQ(box->mapTo(tabs, QPoint(0, 0)), QPoint(entry.left, entry.top));
        EXPECT_EQ(box->size(), QSize(74, 16));
        EXPECT_EQ(main->Toolkit().Text(entry.box), entry.caption);
        EXPECT_FALSE(main->Toolkit().IsTicked(entry.box));
        EXPECT_TRUE(main->Toolkit().IsEnabled(entry.box));
    }
    // Checked after the loop so that every box is visited; an ASSERT inside the loop stops at the
    // first box that is missing.
    EXPECT_EQ(boxes, 111);
    for (int page = 1; page <= 9; ++page) {
        const collect::CategoryEntry& all = collect::SelectAllEntry(page);
        EXPECT_EQ(std::string(all.caption), "选择全部");
        EXPECT_EQ(QPoint(all.left, all.top), QPoint(7, 30));
    }
    // Every check box of the window is either the keyword box or one of the table's.
    EXPECT_EQ(main->findChildren<QCheckBox*>().size(), 112);
}

} // namespace

namespace {

// The frame drawn over the item list is a sibling of it: it goes with the list, whichever of the
// list and its parent is deleted first, and never paints a list that is gone.
TEST(ItemListFrame, GoesWithTheList) {
    QWidget parent;
    parent.resize(400, 300);
    auto* list = new app::ItemListView(&parent);
    list->setGeometry(10, 10, 200, 100);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Two direct children: the list itself and the frame created beside it.
    ASSERT_EQ(parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);

    delete list;
    EXPECT_TRUE(parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    // A frame left behind, still pointing at the deleted list, would be painted here.
    parent.repaint();

    // The parent going first takes both, each once.
    auto other = std::make_unique<QWidget>();
    // Owned only through its Qt parent; reset() must delete both the list and its frame, each
    // exactly once.
    new app::ItemListView(other.get());
    other->show();
    other.reset();
}

} // namespace
