// The window never waits on the network: collection, picture and token run on threads of their
// own; the title shows the progress; a close at any moment ends everything at once.

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "AppTesting.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/StatusLine.h"
#include "app/window/QtToolkit.h"
#include "app/window/TitleBoard.h"
#include "collect/Listing.h"
#include "session/Globals.h"
#include "support/Simulator.h"

namespace {

using collect::kItemList;
using testing_support::Simulator;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

// Path of the simulator's listing request; tests hold or route it to stop a collection part-way.
const std::string kListing = "/json/ajax_get_item_list.htm";

// Each test opens its own main window, with two items per page; the window deletes itself on
// close, so main turns null once it is gone.
class NeverWaits : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CloseAllWindows();
        platform.ExportEnvironment();
        platform.SetItemsPerPage(2);
    }

    void TearDown() override {
        // Holds are cleared and held requests released before windows close, so no worker is still
        // waiting on the simulator when its window goes.
        platform.ClearHolds();
        platform.Release();
        testing_support::CloseAllWindows();
        testing_support::PointHostsAtClosedPorts();
    }

    void OpenMain() {
        main = new app::MainWindow();
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.data()));
    }

    void Click(const char* name) { QTest::mouseClick(Kit().Find(name), Qt::LeftButton); }
    app::QtToolkit& Kit() { return main->Toolkit(); }

    // Closes the main window with `held` requests hanging: the event loop must end without them
    // being let go, the usage page opens once and nothing is sent after the close.
    void ExpectCloseEndsEverything(std::size_t held) {
        // The workers ask the GUI thread for the controls, so the wait handles events.
        ASSERT_TRUE(WaitUntil([&] { return platform.Requests().size() >= held; }, 20000));
        // Made once the requests are in, so it counts only pages opened by the close itself; the
        // expected one is the usage page.
        UrlRecorder recorder;
        const std::size_t sent = platform.Requests().size();
        EXPECT_TRUE(testing_support::RunEventLoopUntilLastWindowCloses([this] { main->close(); }, 10000));
        EXPECT_EQ(recorder.opened.size(), 1u);
        // Letting the held requests go after the close checks that no worker sends more: one still
        // running would send within the 500 ms wait.
        platform.Release();
        EXPECT_FALSE(WaitUntil([&] { return platform.Requests().size() > sent; }, 500));
        // Runs the deferred delete that WA_DeleteOnClose scheduled, so the QPointer reads null.
        testing_support::RunDeferredDeletes();
        EXPECT_FALSE(main);
    }

    Simulator platform;
    QPointer<app::MainWindow> main;
};

TEST_F(NeverWaits, CollectionRunsBehindAStopButtonAndTheTitleShowsHowFarItGot) {
    OpenMain();
    const QString plain = main->windowTitle();
    Click("选择框_美容_面膜");
    Kit().SetText("编辑框_页数", "3");
    // Only page 2 is held (its target holds &page=2&), so the run sits on page 2 of 3 with page
    // 1's two items collected.
    platform.SetRoute(kListing, [&](const testing_support::RecordedRequest& request) {
        testing_support::RawResponse held;
        held.hold = request.target.find("&page=2&") != std::string::npos;
        return held.hold ? held : testing_support::LoopbackServer::Make(200, platform.CategoryPageBody(6, 1));
    });
    Click("按钮_采集");
    EXPECT_EQ(Kit().Text("按钮_采集"), "停止采集");
    ASSERT_TRUE(WaitUntil([&] {
        return main->windowTitle().startsWith(QStringLiteral("采集中：第 2/3 页，已采集 2 件"));
    })) << main->windowTitle().toStdString();
    EXPECT_TRUE(main->windowTitle().endsWith(plain));
    // The window answers while the request hangs.
    Click("按钮_全选");
    EXPECT_EQ(Kit().Text("按钮_全选"), "2.反选");

    // The same button stops the run at once, while page 2 still hangs.
    Click("按钮_采集");
    EXPECT_EQ(Kit().Text("按钮_采集"), "1.采集");
    EXPECT_TRUE(main->windowTitle().startsWith(QStringLiteral("采集已停止：共 2 件")));
    platform.Release();
    // The two requests so far are page 1 and the held page 2; the stopped run must neither add
    // rows from the released answer nor ask for page 3.
    EXPECT_FALSE(WaitUntil([&] { return Kit().RowCount(kItemList) > 2 || platform.Requests().size() > 2; }, 500));

    // A run that finds nothing says so; later the title keeps the list's size and ticks.
    platform.SetRoute(kListing, {});
    platform.SetPages(0);
    Kit().SetText("编辑框_页数", "1");
    Click("按钮_采集");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("采集完成：没有试用品 - ") + plain);
    // (2.全选 above ticked both rows.)
    EXPECT_TRUE(WaitUntil([&] { return main->windowTitle() == QStringLiteral("共 2 件，已勾选 2 件 - ") + plain; },
                          app::TitleBoard::kLinger + 3000))
        << main->windowTitle().toStdString();
    // The title's figures follow the ticks once the run's end text has lingered away.
    Kit().SetTick(kItemList, 1, false);
    EXPECT_TRUE(WaitUntil([&] { return main->windowTitle() == QStringLiteral("共 2 件，已勾选 1 件 - ") + plain; }))
        << main->windowTitle().toStdString();
}

// One hanging listing request; the close must end the collection without it ever being answered.
TEST_F(NeverWaits, ClosingDuringACollectionEndsItAtOnce) {
    OpenMain();
    Click("选择框_美容_面膜");
    platform.HoldPath(kListing);
    Click("按钮_采集");
    ExpectCloseEndsEverything(1);
}

TEST_F(NeverWaits, ClosingDuringAPictureFetchEndsItAtOnce) {
    OpenMain();
    const int row = Kit().AppendRow(kItemList);
    Kit().SetCellText(kItemList, row, collect::kColPicture, platform.Url("/pic/1.png"));
    Kit().SetCellText(kItemList, row, collect::kColTitle, "面膜");
    // The appended row is flushed to the list's model before its cell's rectangle is read for the
    // click.
    main->List()->Model().Flush();
    platform.HoldPath("/pic/1.png");
    const QRect rect = main->List()->visualRect(main->List()->model()->index(0, 1));
    // Clicking the row shows its details and starts the held picture fetch, the one request the
    // close must cut off.
    QTest::mouseClick(main->List()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(Kit().Text("标签_名称"), "面膜");
    ExpectCloseEndsEverything(1);
}

TEST_F(NeverWaits, ClosingDuringAnApplyRunAndACollectionTogetherEndsBoth) {
    OpenMain();
    Click("选择框_美容_面膜");
    Click("按钮_采集");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
    ASSERT_EQ(Kit().RowCount(kItemList), 2);
    // The first run's requests are cleared so the close waits on the two held ones.
    platform.ClearRequests();
    // The first item's page and the listing are both held, so the apply run and the second
    // collection each hang on one request.
    platform.HoldPath("/item/" + std::to_string(platform.CategoryItem(6, 1, 0).id) + ".htm");
    platform.HoldPath(kListing);
    Kit().SetTick(kItemList, 0, true);
    Click("按钮_申请");
    Click("按钮_采集");
    ExpectCloseEndsEverything(2);
}

TEST_F(NeverWaits, ApplyProgressInTheTitleAndItsEnd) {
    OpenMain();
    const QString plain = main->windowTitle();
    Click("选择框_美容_面膜");
    Click("按钮_采集");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
    // Holding the second item's page catches the title on item 2 of 2; its already-applied answer
    // makes the tally one success and one repeat.
    platform.HoldPath("/item/" + std::to_string(platform.CategoryItem(6, 1, 1).id) + ".htm");
    platform.SetApplyAnswer(platform.CategoryItem(6, 1, 1).id, testing_support::ApplyAnswer::AlreadyApplied);
    Click("按钮_全选");
    Click("按钮_申请");
    ASSERT_TRUE(WaitUntil([&] { return main->windowTitle().startsWith(QStringLiteral("申请中：第 2/2 件")); }))
        << main->windowTitle().toStdString();
    platform.ClearHolds();
    platform.Release();
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("申请结束：成功 1，失败 0，重复 1 - ") + plain);
    // The status line has the end whole, whatever the title's width leaves of it.
    EXPECT_EQ(main->Status()->Text(), QStringLiteral("申请结束：成功 1，失败 0，重复 1"));
    // Once the end texts have gone, the list's figures and the run's tally stay.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // After kLinger the end text leaves, and the list's figures and the run's tally take
            // its place; the extra 3000 ms is slack for the poll.
            return main->windowTitle() ==
                   QStringLiteral("共 2 件，已勾选 2 件　上次申请：成功 1，失败 0，重复 1 - ") + plain;
        },
        app::TitleBoard::kLinger + 3000))
        << main->windowTitle().toStdString();
    EXPECT_EQ(main->Status()->Text(), QStringLiteral("共 2 件，已勾选 2 件　上次申请：成功 1，失败 0，重复 1"));
}

TEST_F(NeverWaits, MessageBoxesCloseWithTheirCloseButtonEnterAndEscape) {
    OpenMain();
    // Close button, Escape, Return and Enter: each must let the waiting worker return.
    const std::function<void(QMessageBox*)> ways[] = {
        [](QMessageBox* box) { box->close(); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Enter); },
    };
    for (const auto& way : ways) {
        // Shown as the apply worker shows it: from a thread that waits until the box is gone.
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            Kit().MessageBox("该账号今日已达申请上限");
            returned = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return Kit().OpenBoxes().size() == 1; }));
        QMessageBox* box = Kit().OpenBoxes().front();
        way(box);
        // A box that did not release the worker within 3 s is closed by force, so join cannot hang
        // the test; the failure is still reported.
        const bool closed = WaitUntil([&] { return returned.load(); }, 3000);
        if (!closed) {
            Kit().CloseMessageBoxes();
        }
        worker.join();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(Kit().OpenBoxes().empty());
    }
}

TEST_F(NeverWaits, TheTokenIsFetchedBehindTheCaptureButtonAndAClosingLoginWindowEndsIt) {
    // The held token request keeps the login window in its loading state until it is closed.
    platform.HoldPath("/json/token.htm");
    QPointer<app::LoginWindow> login = testing_support::OpenLoginWindow();
    ASSERT_TRUE(login);
    auto* capture = login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie"));
    QTest::mouseClick(capture, Qt::LeftButton);
    EXPECT_EQ(capture->text(), QStringLiteral("正在载入…"));
    EXPECT_FALSE(capture->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !platform.RequestsTo("/json/token.htm").empty(); }));
    EXPECT_EQ(testing_support::TopLevel(QStringLiteral("MainWindow")), nullptr);

    UrlRecorder recorder;
    // Closing the login window while the token hangs must end the event loop, open no page and
    // leave no main window.
    EXPECT_TRUE(testing_support::RunEventLoopUntilLastWindowCloses([login] { login->close(); }, 10000));
    testing_support::RunDeferredDeletes();
    EXPECT_FALSE(login);
    EXPECT_EQ(testing_support::TopLevel(QStringLiteral("MainWindow")), nullptr);
    EXPECT_TRUE(recorder.opened.empty());
}

} // namespace
