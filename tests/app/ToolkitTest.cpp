#include <QAbstractButton>
#include <QApplication>
#include <QBrush>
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
#include "collect/Listing.h"

namespace {

using collect::kItemList;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

class Toolkit : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<app::MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    app::QtToolkit& Kit() { return window->Toolkit(); }

    // Runs `work` on a second thread while this thread runs its event loop; counts the GUI
    // thread's timer ticks meanwhile.
    int RunOnWorker(const std::function<void()>& work, int timeoutMs = 20000) {
        std::atomic<bool> done{false};
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = WaitUntil([&] { return done.load(); }, timeoutMs);
        if (!finished) {
            Kit().CloseMessageBoxes();
        }
        worker.join();
        EXPECT_TRUE(finished);
        return ticks;
    }

    std::unique_ptr<app::MainWindow> window;
};

TEST_F(Toolkit, CallsFromAWorkerCompleteInOrderWhileTheGuiKeepsRunning) {
    constexpr int kRows = 300;
    std::vector<std::string> readBack;
    std::vector<std::string> captions;
    bool ranOnGui = false;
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
    EXPECT_EQ(Kit().Tick(kItemList, 10), 1);
    EXPECT_EQ(Kit().Tick(kItemList, 11), 0);
    EXPECT_TRUE(WaitUntil([&] { return window->List()->model()->rowCount() == kRows; }));
    EXPECT_EQ(window->List()->model()->index(7, collect::kColResult).data().toString(), QStringLiteral("结果7"));
}

TEST_F(Toolkit, AWorkersMessageBoxLeavesTheMainWindowUsableUntilItIsClosed) {
    std::atomic<bool> returned{false};
    std::vector<QMessageBox*> seen;
    bool mainUsable = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitUntil([&] { return !Kit().OpenBoxes().empty(); }));
        seen = Kit().OpenBoxes();
        // The main window still takes clicks while the box is open.
        QTest::mouseClick(Kit().Find("按钮_全选"), Qt::LeftButton);
        mainUsable = Kit().Text("按钮_全选") == "2.反选" && QApplication::activeModalWidget() == nullptr;
        EXPECT_FALSE(returned.load());
        Kit().CloseMessageBoxes();
    });
    RunOnWorker([&] {
        Kit().MessageBox("该账号今日已达申请上限");
        returned = true;
    });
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
    for (const Case& c : {Case{"", QStringLiteral("信息：")}, Case{"提示", QStringLiteral("提示")}}) {
        QMessageBox* box = nullptr;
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
    EXPECT_EQ(Kit().ColumnWidth(kItemList, collect::kColId), 0);
    EXPECT_EQ(Kit().CellText(kItemList, row + 1, 0), "");
    EXPECT_EQ(Kit().CellText(kItemList, row, 9), "");
    EXPECT_EQ(Kit().Tick(kItemList, row), 0);
    EXPECT_EQ(Kit().Tick(kItemList, row + 1), -1);
    EXPECT_EQ(Kit().Tick(kItemList, -1), -1);
    Kit().SetTick(kItemList, row + 5, true); // no such row: nothing happens
    EXPECT_EQ(Kit().RowCount(kItemList), 1);
    EXPECT_EQ(Kit().SelectedRow(kItemList), -1);
}

TEST_F(Toolkit, TickBoxClickedInTheViewIsTheRowsTick) {
    const int row = Kit().AppendRow(kItemList);
    Kit().SetCellText(kItemList, row, 0, "1");
    window->List()->Model().Flush();
    QCoreApplication::processEvents();
    app::ItemListView* list = window->List();
    const QRect cell = list->visualRect(list->model()->index(row, 0));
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
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] { Kit().CloseMessageBoxes(); });
    closer.start(10);
    RunOnWorker([&] {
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
    emit label->linkHovered(QStringLiteral("http://b.example/"));
    EXPECT_EQ(links(),
              (Seen{{QStringLiteral("http://a.example/"), false}, {QStringLiteral("http://b.example/"), true}}));
    emit label->linkHovered(QString());
    EXPECT_EQ(links(),
              (Seen{{QStringLiteral("http://a.example/"), false}, {QStringLiteral("http://b.example/"), false}}));
    EXPECT_EQ(Kit().Text("简单超文本框1"), "<a href=\"http://a.example/\">甲</a> <a href=\"http://b.example/\">乙</a>");
}

} // namespace

namespace {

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
        name->grab();
        // The text itself stays whole: what the program reads back.
        EXPECT_EQ(Kit().Text("标签_名称"), c.text);
        EXPECT_EQ(app::ShownElided(name), c.elided);
        QTextDocument tip;
        tip.setHtml(name->toolTip());
        EXPECT_EQ(tip.toPlainText(), c.elided ? app::FromGbk(c.text) : QString());
    }

    // A title far longer than any place (the listing sets no limit): cut short, the whole text
    // still read back, the tooltip its beginning and "…".
    const std::string huge(8 * app::kToolTipMaxChars, 'a');
    Kit().SetText("标签_名称", huge);
    name->grab();
    EXPECT_EQ(Kit().Text("标签_名称"), huge);
    EXPECT_TRUE(app::ShownElided(name));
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
        EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"http://item.example/1\"")));
        QTextDocument tip;
        tip.setHtml(link->toolTip());
        EXPECT_EQ(tip.toPlainText(),
                  c.elided ? app::FromGbk(std::string("点击查看\"") + c.title + "\"详情") : QString());
    }
}

TEST_F(Toolkit, OutcomeCellsAreColouredByOutcomeWithTheirTextUnchanged) {
    const struct {
        const char* outcome;
        bool coloured;
    } cases[] = {{"申请成功", true}, {"申请失败", true}, {"重复申请", true},
                 {"达到上限", true}, {"", false},        {"其他", false}};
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
    ASSERT_FALSE(visible(50));
    RunOnWorker([&] { Kit().ShowRow(kItemList, 50); });
    EXPECT_TRUE(visible(50));
    view->Model().SetTick(5, true);
    view->ShowFirstTicked();
    EXPECT_TRUE(visible(5));
}

} // namespace
