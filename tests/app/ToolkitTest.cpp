/*
 * Tests the main window's toolkit, through which the program reads and writes named controls and
 * list cells by row and column. Each test uses a freshly shown window, and RunOnWorker runs work
 * on a second thread while the GUI thread keeps its event loop going, so calls from that thread
 * must reach the GUI and come back with their result. The tests cover ordered calls from a worker,
 * message boxes that leave the window usable, which addresses get opened, byte-exact read-back of
 * cells and labels, cut-short labels with their tooltips and accessible names, link styling,
 * outcome colours and scrolling to a row.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBrush>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

#include "AppTesting.h"
#include "app/common/Addresses.h"
#include "app/common/GbkQt.h"
#include "app/common/PlainToolTip.h"
#include "app/window/ElidedLabel.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/Widgets.h"
#include "collect/Collect.h"
#include "collect/Listing.h"

namespace {

using collect::kItemList;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

class Toolkit : public ::testing::Test {
protected:
    // Unlike the status line tests, SetUp closes no earlier windows and does not wait for history.
    // It only shows the window and waits until it is exposed.
    void SetUp() override {
        window = std::make_unique<app::MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Every toolkit call in these tests goes through the window's own toolkit object.
    app::QtToolkit& Kit() { return window->Toolkit(); }

    // Runs `work` on a second thread while this thread runs its event loop; counts the GUI
    // thread's timer ticks meanwhile.
    int RunOnWorker(const std::function<void()>& work, int timeoutMs = 20000) {
        // Atomic because the worker writes it while the GUI thread reads it inside WaitUntil.
        std::atomic<bool> done{false};
        int ticks = 0;
        // Ticks every 5 ms. A nonzero count shows the GUI thread kept handling events while the
        // worker ran.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        // The worker captures locals by reference, so it must be joined before this function
        // returns.
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = WaitUntil([&] { return done.load(); }, timeoutMs);
        // On timeout, open message boxes are closed first. A worker still inside MessageBox
        // returns only once its box is gone, and join would otherwise keep waiting.
        if (!finished) {
            Kit().CloseMessageBoxes();
        }
        worker.join();
        EXPECT_TRUE(finished);
        // The tick count is returned even on timeout; the failure has already been recorded by
        // EXPECT_TRUE.
        return ticks;
    }

    std::unique_ptr<app::MainWindow> window;
};

TEST_F(Toolkit, CallsFromAWorkerCompleteInOrderWhileTheGuiKeepsRunning) {
    constexpr int kRows = 300;
    std::vector<std::string> readBack;
    std::vector<std::string> captions;
    bool ranOnGui = false;
    // Each row's text is read back right after it is set. This checks that the worker's calls
    // complete in the order they were made rather than being queued.
    const int ticks = RunOnWorker([&] {
        for (int i = 0; i < kRows; ++i) {
            const int row = Kit().AppendRow(kItemList);
            Kit().SetCellText(kItemList, row, collect::kColResult, "结果" + std::to_string(row));
            Kit().SetTick(kItemList, row, row % 2 == 0);
            readBack.push_back(Kit().CellText(kItemList, row, collect::kColResult));
            Kit().ProcessEvents();
        }
        for (const char* caption : {"停止申请", "开始申请", "停止申请"}) {
            Kit().SetText("按钮_申请", caption);
            captions.push_back(Kit().Text("按钮_申请"));
        }
        // Invoke runs the lambda on the GUI thread. ranOnGui is read only after the worker has
        // been joined.
        Kit().Invoke([&] { ranOnGui = QThread::currentThread() == qApp->thread(); });
    });
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(ranOnGui);
    ASSERT_EQ(readBack.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(readBack[i], "结果" + std::to_string(i));
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"停止申请", "开始申请", "停止申请"}));
    EXPECT_EQ(Kit().RowCount(kItemList), kRows);
    // Even rows were ticked and odd rows were not, so row 10 reads 1 and row 11 reads 0.
    EXPECT_EQ(Kit().Tick(kItemList, 10), 1);
    EXPECT_EQ(Kit().Tick(kItemList, 11), 0);
    // The view's model row count is waited for rather than read at once, whereas the toolkit's own
    // RowCount is checked directly above.
    EXPECT_TRUE(WaitUntil([&] { return window->List()->model()->rowCount() == kRows; }));
    EXPECT_EQ(window->List()->model()->index(7, collect::kColResult).data().toString(), QStringLiteral("结果7"));
}

// The single-shot lambda runs once RunOnWorker's event loop turns. It acts from the GUI thread
// while the worker is still waiting in MessageBox.
TEST_F(Toolkit, AWorkersMessageBoxLeavesTheMainWindowUsableUntilItIsClosed) {
    std::atomic<bool> returned{false};
    std::vector<QMessageBox*> seen;
    bool mainUsable = false;
    QTimer::singleShot(0, [&] {
        // A failed ASSERT here leaves only the lambda, not the test, so seen stays empty and the
        // size check below fails instead.
        ASSERT_TRUE(WaitUntil([&] { return !Kit().OpenBoxes().empty(); }));
        seen = Kit().OpenBoxes();
        // The main window still takes clicks while the box is open.
        QTest::mouseClick(Kit().Find("按钮_全选"), Qt::LeftButton);
        // The select-all button's caption changes on the click, and there is no active modal
        // widget. Together these show the box did not block the main window.
        mainUsable = Kit().Text("按钮_全选") == "2.反选" && QApplication::activeModalWidget() == nullptr;
        EXPECT_FALSE(returned.load());
        Kit().CloseMessageBoxes();
    });
    RunOnWorker([&] {
        Kit().MessageBox("该账号今日已达申请上限");
        returned = true;
    });
    // Exactly one box was open for one MessageBox call.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(mainUsable);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(Kit().OpenBoxes().empty());
}

TEST_F(Toolkit, MessageBoxIsAnOwnerlessOkBoxWithTheGivenOrDefaultTitle) {
    struct Case {
        std::string title; // "" means the default
        QString shownTitle;
    };
    // One case uses the default title, the other a given title. Both pass the same markup-looking
    // text, which text() returns unchanged.
    for (const Case& c : {Case{"", QStringLiteral("信息：")}, Case{"提示", QStringLiteral("提示")}}) {
        QMessageBox* box = nullptr;
        // The box is inspected and then confirmed from inside the event loop that MessageBox runs
        // while it waits.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitUntil([&] { return !Kit().OpenBoxes().empty(); }));
            box = Kit().OpenBoxes().front();
            EXPECT_EQ(box->windowTitle(), c.shownTitle);
            EXPECT_EQ(box->text(), QStringLiteral("<b>不是</b>标记"));
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box->parentWidget(), nullptr);
            EXPECT_EQ(box->windowModality(), Qt::NonModal);
            // Its title bar offers neither minimise nor maximise.
            EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowCloseButtonHint));
            // The user confirms it.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        // Called on the GUI thread, it returns once the box is gone.
        if (c.title.empty()) {
            Kit().MessageBox("<b>不是</b>标记");
        } else {
            Kit().MessageBox("<b>不是</b>标记", c.title);
        }
        // A non-null box proves the lambda ran and found the box before MessageBox returned.
        EXPECT_NE(box, nullptr);
        EXPECT_TRUE(Kit().OpenBoxes().empty());
    }
}

TEST_F(Toolkit, OnlyWebAddressesAndTheUsagePageAreOpened) {
    const QString usage = app::UsagePageUrl().toString(QUrl::FullyEncoded);
    struct Case {
        QString address;
        bool opened;
    };
    const Case cases[] = {
        {QStringLiteral("http://example.com/a?b=1"), true},
        {QStringLiteral("HTTPS://example.com/"), true},
        {usage, true},
        {QStringLiteral("file:///etc/passwd"), false},
        {usage + QStringLiteral("/../../../etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("mailto:someone@example.com"), false},
        {QStringLiteral("ftp://example.com/"), false},
        {QStringLiteral("http://"), false},
        {QString(), false},
    };
    // Handlers are registered for every scheme in the cases, so any address actually opened is
    // recorded. Each case then checks how much the recorded list grew.
    UrlRecorder recorder({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                          QStringLiteral("javascript"), QStringLiteral("mailto"), QStringLiteral("ftp")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const std::size_t before = recorder.opened.size();
        Kit().OpenAddress(app::ToGbk(c.address));
        EXPECT_EQ(recorder.opened.size() - before, c.opened ? 1u : 0u);
    }
    // A link clicked in an HTML label goes the same way.
    emit window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框1"))
        ->linkClicked(QStringLiteral("file:///etc/passwd"));
    emit window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框1"))->linkClicked(usage);
    // Four opens: the two web addresses and the usage page from the cases, plus the usage link
    // clicked in the label. The file link was refused.
    ASSERT_EQ(recorder.opened.size(), 4u);
    EXPECT_EQ(recorder.opened.back(), app::UsagePageUrl());
}

TEST_F(Toolkit, CellsKeepTheirBytesAndHiddenColumnsHoldData) {
    const int row = Kit().AppendRow(kItemList);
    // A lone lead byte cannot be shown, but what was written is what is read.
    const std::string odd = "abc\x81";
    Kit().SetCellText(kItemList, row, collect::kColPrice, odd);
    Kit().SetCellText(kItemList, row, collect::kColId, "12345");
    EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColPrice), odd);
    EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColId), "12345");
    // The id column has zero width but keeps its text.
    EXPECT_EQ(Kit().ColumnWidth(kItemList, collect::kColId), 0);
    // Reads outside the table give an empty string, and Tick gives -1 for a row that does not
    // exist, including -1.
    EXPECT_EQ(Kit().CellText(kItemList, row + 1, 0), "");
    EXPECT_EQ(Kit().CellText(kItemList, row, 9), "");
    EXPECT_EQ(Kit().Tick(kItemList, row), 0);
    EXPECT_EQ(Kit().Tick(kItemList, row + 1), -1);
    EXPECT_EQ(Kit().Tick(kItemList, -1), -1);
    Kit().SetTick(kItemList, row + 5, true); // no such row: nothing happens
    EXPECT_EQ(Kit().RowCount(kItemList), 1);
    // Nothing has been selected, so SelectedRow reports -1.
    EXPECT_EQ(Kit().SelectedRow(kItemList), -1);
}

TEST_F(Toolkit, TickBoxClickedInTheViewIsTheRowsTick) {
    const int row = Kit().AppendRow(kItemList);
    Kit().SetCellText(kItemList, row, 0, "1");
    // The model is flushed and events processed so the row is in the view before visualRect is
    // taken.
    window->List()->Model().Flush();
    QCoreApplication::processEvents();
    app::ItemListView* list = window->List();
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    // Builds a view-item style option for the cell so the style reports where the check indicator
    // sits. The click then lands on its centre.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = cell;
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("1");
    const QRect tick = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tick.center());
    EXPECT_EQ(Kit().Tick(kItemList, row), 1);
}

TEST_F(Toolkit, MessageBoxIfAsksOnTheGuiThreadAndShowsNothingWhenTold) {
    bool askedOnGui = false;
    bool shownWhenNotWanted = true;
    bool shownWhenWanted = false;
    // Closes any open box every 10 ms, so the shown box does not keep the worker waiting.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] { Kit().CloseMessageBoxes(); });
    closer.start(10);
    RunOnWorker([&] {
        // A predicate returning false gives false.
        shownWhenNotWanted = Kit().MessageBoxIf([] { return false; }, "不该出现");
        shownWhenWanted = Kit().MessageBoxIf(
            [&] {
                askedOnGui = QThread::currentThread() == qApp->thread();
                return true;
            },
            "出现");
    });
    EXPECT_FALSE(shownWhenNotWanted);
    EXPECT_TRUE(shownWhenWanted);
    EXPECT_TRUE(askedOnGui);
}

TEST_F(Toolkit, HtmlLabelLinksAreBlueAndUnderlinedOnlyUnderTheMouse) {
    auto* label = window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框1"));
    const QString usage = app::UsagePageUrl().toString(QUrl::FullyEncoded);
    Kit().SetHtml("简单超文本框1", "<a href=\"http://a.example/\">甲</a> <a href=\"http://b.example/\">乙</a>");
    // What the label draws: each link's colour and underline.
    auto links = [&] {
        std::vector<std::pair<QString, bool>> seen;
        QTextDocument document;
        document.setHtml(label->text());
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor()) {
                    EXPECT_EQ(format.foreground().color(), QColor(Qt::blue));
                    seen.emplace_back(format.anchorHref(), format.fontUnderline());
                }
            }
        }
        return seen;
    };
    using Seen = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(links(),
              (Seen{{QStringLiteral("http://a.example/"), false}, {QStringLiteral("http://b.example/"), false}}));
    // Hovering underlines only the hovered link. An empty href clears the underline again.
    emit label->linkHovered(QStringLiteral("http://b.example/"));
    EXPECT_EQ(links(),
              (Seen{{QStringLiteral("http://a.example/"), false}, {QStringLiteral("http://b.example/"), true}}));
    emit label->linkHovered(QString());
    EXPECT_EQ(links(),
              (Seen{{QStringLiteral("http://a.example/"), false}, {QStringLiteral("http://b.example/"), false}}));
    // Read-back gives the HTML as set, without the styling the label added.
    EXPECT_EQ(Kit().Text("简单超文本框1"), "<a href=\"http://a.example/\">甲</a> <a href=\"http://b.example/\">乙</a>");
}

} // namespace

namespace {

// This anonymous namespace is the same one as above in this translation unit, so the Toolkit
// fixture is still visible here.
TEST_F(Toolkit, DetailLabelsLongerThanTheirPlaceAreCutShortWithTheWholeTextAsTooltip) {
    auto* name = qobject_cast<QLabel*>(Kit().Find("标签_名称"));
    ASSERT_NE(name, nullptr);
    const struct {
        const char* text;
        bool elided;
    } cases[] = {
        {"面膜", false},
        {"补水保湿面膜二十片装（送精华液三十毫升、眼霜十五克与化妆棉一百片）限量版", true},
        {"<b>x</b><img src=\"/etc/x\"> 这是一段很长很长的标题文字，用来超出标签的宽度", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Kit().SetText("标签_名称", c.text);
        // grab() renders the label before its cut and tooltip are checked.
        name->grab();
        // The text itself stays whole: what the program reads back.
        EXPECT_EQ(Kit().Text("标签_名称"), c.text);
        EXPECT_EQ(app::ShownElided(name), c.elided);
        QTextDocument tip;
        tip.setHtml(name->toolTip());
        // A tooltip exists only when the label is cut, and it holds the whole text as plain text.
        // The third case's tags therefore appear as characters.
        EXPECT_EQ(tip.toPlainText(), c.elided ? app::FromGbk(c.text) : QString());
    }

    // A title far longer than any place (the listing sets no limit): cut short, the whole text
    // still read back, the tooltip its beginning and "…".
    const std::string huge(8 * app::kToolTipMaxChars, 'a');
    Kit().SetText("标签_名称", huge);
    name->grab();
    EXPECT_EQ(Kit().Text("标签_名称"), huge);
    EXPECT_TRUE(app::ShownElided(name));
    // Newlines from line breaking are removed, leaving kToolTipMaxChars characters and the
    // ellipsis.
    EXPECT_EQ(testing_support::ShownToolTip(name->toolTip()).remove(QLatin1Char('\n')),
              QString(app::kToolTipMaxChars, QLatin1Char('a')) + QChar(0x2026));

    // The detail link: cut short inside the link, which still leads to the item.
    auto* link = window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框2"));
    const struct {
        const char* title;
        bool elided;
    } links[] = {{"面膜", false}, {"补水保湿面膜二十片装（送精华液三十毫升、眼霜十五克与化妆棉一百片）", true}};
    for (const auto& c : links) {
        SCOPED_TRACE(c.title);
        const std::string html = std::string("<a href=\"http://item.example/1\">点击查看\"") + c.title + "\"详情</a>";
        Kit().SetHtml("简单超文本框2", html);
        EXPECT_EQ(Kit().Text("简单超文本框2"), html);
        EXPECT_EQ(link->ShownElided(), c.elided);
        QTextDocument shown;
        shown.setHtml(link->text());
        EXPECT_EQ(shown.toPlainText().endsWith(QChar(0x2026)), c.elided) << shown.toPlainText().toStdString();
        // The cut happens inside the link text, so the href is kept.
        EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"http://item.example/1\"")));
        QTextDocument tip;
        tip.setHtml(link->toolTip());
        EXPECT_EQ(tip.toPlainText(),
                  c.elided ? app::FromGbk(std::string("点击查看\"") + c.title + "\"详情") : QString());
    }
}

// A title of any length from the listing: the detail labels show its beginning, "…" after it,
// and so do their tooltips, their names for the screen reader and the picture's description;
// the program reads the whole title and the whole link back. A normal title is shown whole.
TEST_F(Toolkit, AHugeTitleIsShownByItsBeginningAndReadBackWhole) {
    auto* name = qobject_cast<QLabel*>(Kit().Find("标签_名称"));
    auto* link = window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框2"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(link, nullptr);
    std::string chinese;
    // Repeats the phrase until the title reaches at least 64 * 1024 bytes.
    while (chinese.size() < 64 * 1024) {
        chinese += "补水面膜";
    }
    const struct {
        std::string title;
        bool labelCut;
        bool linkCut;
    } cases[] = {
        {"补水面膜 <b>新</b> & \"赠\"", false, false},
        {chinese + "<&>", true, true},
        {std::string(64 * 1024, 'a') + "&", true, true},
        // As long as the label shows and no longer; the link shows fewer characters.
        {std::string(app::kShownLabelBytes, 'b'), false, true},
    };
    // A picture, so that the picture box is described by the title.
    QByteArray png;
    // Encodes a 4 × 4 image as PNG bytes to give the picture box something to show.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
    const std::string picture(png.constData(), static_cast<std::size_t>(png.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.substr(0, 40));
        // Rows are cleared each time so the new row is the only one. ShowItemCells then fills the
        // detail labels from it.
        Kit().DeleteAllRows(kItemList);
        const int row = Kit().AppendRow(kItemList);
        Kit().SetCellText(kItemList, row, collect::kColTitle, c.title);
        Kit().SetCellText(kItemList, row, collect::kColUrl, "http://item.example/1");
        collect::ShowItemCells(Kit(), row);
        Kit().SetPicture(collect::kPictureBox, picture);
        name->grab();
        link->grab();

        // The link text embeds the escaped title. Reading the link back must return exactly this
        // HTML, not the cut one it shows.
        const std::string html =
            "<a href=\"http://item.example/1\">点击查看\"" + collect::HtmlEscape(c.title) + "\"详情</a>";
        EXPECT_EQ(Kit().Text("标签_名称"), c.title);
        EXPECT_EQ(Kit().Text("简单超文本框2"), html);
        const QString whole = app::FromGbk(c.title);
        if (c.labelCut) {
            EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
            // chopped(1) drops the ellipsis; what remains must be a prefix of the whole title.
            EXPECT_TRUE(whole.startsWith(name->text().chopped(1)));
            EXPECT_GE(name->text().size(), app::kToolTipMaxChars + 1);
        } else {
            EXPECT_EQ(name->text(), whole);
        }
        if (c.linkCut) {
            // The link is cut by FromGbkHtmlStart, so it ends with its closing tag followed by the
            // ellipsis.
            EXPECT_EQ(link->Html(), app::FromGbkHtmlStart(html, app::kShownHtmlChars));
            EXPECT_TRUE(link->Html().endsWith(QStringLiteral("</a>") + QChar(0x2026)));
        } else {
            EXPECT_EQ(link->Html(), app::FromGbk(html));
        }
        EXPECT_LE(name->text().size(), static_cast<qsizetype>(app::kShownLabelBytes) + 1);
        EXPECT_LE(link->Html().size(), static_cast<qsizetype>(app::kShownHtmlChars) + 100);
        EXPECT_TRUE(link->Html().startsWith(QStringLiteral("<a href=\"http://item.example/1\">")));
        // A title wider than the label has the tooltip its whole would have.
        const bool wide = c.title.size() > 100;
        EXPECT_EQ(app::ShownElided(name), wide);
        EXPECT_EQ(testing_support::ShownToolTip(name->toolTip()).remove(QLatin1Char('\n')),
                  wide ? whole.left(app::kToolTipMaxChars) + QChar(0x2026) : QString());
        QAccessibleInterface* nameReader = QAccessible::queryAccessibleInterface(name);
        QAccessibleInterface* linkReader = QAccessible::queryAccessibleInterface(link);
        QAccessibleInterface* pictureReader = QAccessible::queryAccessibleInterface(Kit().Find(collect::kPictureBox));
        ASSERT_TRUE(nameReader && linkReader && pictureReader);
        const QString spoken = nameReader->text(QAccessible::Name);
        // Only the first 12 characters are compared, and the spoken name is no longer than the
        // label's shown text.
        EXPECT_EQ(spoken.left(12), whole.left(12));
        EXPECT_LE(spoken.size(), name->text().size());
        // The picture box's description equals the label's shown text, not the whole title.
        EXPECT_EQ(pictureReader->text(QAccessible::Description), name->text());
        const QString linkName = linkReader->text(QAccessible::Name);
        EXPECT_TRUE(linkName.startsWith(QStringLiteral("点击查看\"") + whole.left(64)))
            << linkName.left(80).toStdString();
        EXPECT_LE(linkName.size(), static_cast<qsizetype>(app::kShownHtmlChars) + 1);
    }
}

// What the program reads back from a label is exactly what it gave it last, also when two texts
// differ only past what the label shows, and no longer once something else has changed the label.
TEST_F(Toolkit, LabelsReadBackExactlyTheBytesLastGiven) {
    auto* name = qobject_cast<QLabel*>(Kit().Find("标签_名称"));
    auto* link = window->findChild<app::HtmlLabel*>(QStringLiteral("简单超文本框2"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(link, nullptr);
    // Both texts share a start twice as long as the label shows, so they differ only past the
    // shown part.
    const std::string start(2 * app::kShownLabelBytes, 'a');
    const struct {
        const char* control;
        std::string first;
        std::string second;
    } cases[] = {
        {"标签_名称", start + "甲", start + "乙"},
        {"标签_名称", "面膜", "面膜"},
        {"简单超文本框2", "<a href=\"x\">" + start + "甲</a>", "<a href=\"x\">" + start + "乙</a>"},
        {"简单超文本框2", "<b>面膜</b>", "<b>面膜</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // Going back to the first text after the second checks that read-back follows the latest
        // text, not one kept from before.
        for (const std::string* text : {&c.first, &c.second, &c.first}) {
            Kit().SetText(c.control, *text);
            EXPECT_EQ(Kit().Text(c.control), *text);
        }
    }
    Kit().SetText("标签_名称", start + "甲");
    // Setting the label directly, not through the toolkit, makes read-back return the label's own
    // text.
    name->setText(QStringLiteral("别的商品"));
    EXPECT_EQ(Kit().Text("标签_名称"), "别的商品");
    Kit().SetHtml("简单超文本框2", "<a href=\"x\">" + start + "甲</a>");
    link->SetHtml(QStringLiteral("<b>别的</b>"));
    EXPECT_EQ(Kit().Text("简单超文本框2"), "<b>别的</b>");
}

TEST_F(Toolkit, OutcomeCellsAreColouredByOutcomeWithTheirTextUnchanged) {
    const struct {
        const char* outcome;
        bool coloured;
    } cases[] = {{"申请成功", true}, {"申请失败", true}, {"重复申请", true},
                 {"达到上限", true}, {"", false},        {"其他", false}};
    // The model is used directly, and Flush is called before each cell's data is read.
    auto& list = window->List()->Model();
    std::set<QRgb> colours;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        const int row = list.Append();
        list.SetCell(row, collect::kColResult, c.outcome);
        list.Flush();
        const QModelIndex cell = list.index(row, collect::kColResult);
        EXPECT_EQ(list.data(cell, Qt::DisplayRole).toString(), app::FromGbk(c.outcome));
        const QVariant brush = list.data(cell, Qt::ForegroundRole);
        EXPECT_EQ(brush.isValid(), c.coloured);
        if (c.coloured) {
            colours.insert(brush.value<QBrush>().color().rgb());
        }
        // Only the outcome column.
        EXPECT_FALSE(list.data(list.index(row, collect::kColNumber), Qt::ForegroundRole).isValid());
    }
    // Four distinct colours: each of the four known outcomes has its own.
    EXPECT_EQ(colours.size(), 4u);
}

TEST_F(Toolkit, ShowRowScrollsTheListToTheRowFromAWorker) {
    auto* view = window->List();
    for (int i = 0; i < 60; ++i) {
        view->Model().SetCell(view->Model().Append(), collect::kColNumber, std::to_string(i + 1));
    }
    view->Model().Flush();
    const auto visible = [&](int row) {
        return view->viewport()->rect().contains(view->visualRect(view->Model().index(row, 0)).center());
    };
    // With 60 rows, row 50 starts outside the viewport.
    ASSERT_FALSE(visible(50));
    // ShowRow called from the worker scrolls the view on the GUI side.
    RunOnWorker([&] { Kit().ShowRow(kItemList, 50); });
    EXPECT_TRUE(visible(50));
    view->Model().SetTick(5, true);
    // Called on the GUI thread after ticking row 5, it scrolls back up to that row.
    view->ShowFirstTicked();
    EXPECT_TRUE(visible(5));
}

} // namespace
