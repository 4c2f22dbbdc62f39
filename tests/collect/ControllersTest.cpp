// The collect button and the list click on threads of their own, against the simulator and the
// in-memory toolkit.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collect/Collect.h"
#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using collect::Activity;
using collect::kItemList;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

// The button reads "1.采集" when idle and "停止采集" while a run is going; WaitIdle and the checks use
// these labels.
constexpr const char* kButton = "按钮_采集";
const std::string kListingPath = "/json/ajax_get_item_list.htm";

// Polls every 2 ms and returns false once timeoutMs has passed without done() holding; the default
// is 10 s.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Requests are compared by their raw field, so the controller and the plain handler must agree on
// that, not only on targets.
std::vector<std::string> Targets(const Simulator& sim) {
    std::vector<std::string> targets;
    for (const auto& request : sim.Requests()) {
        targets.push_back(request.raw);
    }
    return targets;
}

class CollectControllerTest : public testing::Test {
protected:
    void SetUp() override {
        sim.ExportEnvironment();
        sim.SetItemsPerPage(3);
    }

    // Dropping the holds and releasing held requests lets a run that is waiting on an answer
    // finish, so Shutdown has nothing left to wait for.
    void TearDown() override {
        sim.ClearHolds();
        sim.Release();
        controller.Shutdown(nullptr);
    }

    bool WaitIdle() {
        return WaitFor([&] { return toolkit.Text(kButton) == "1.采集"; });
    }

    Simulator sim;
    MemoryToolkit toolkit;
    collect::CollectController controller{toolkit};
};

// The same form is set on two toolkits. The plain one is collected synchronously and gives 2
// entries × 2 pages = 4 requests. The controller's click returns while its run is still going, as
// the stop label shows, and must end with the same requests, the same cells, no ticked rows and
// the same column width.
TEST_F(CollectControllerTest, SendsTheSameRequestsAndAppendsTheSameRowsAsTheHandlerOnItsOwn) {
    MemoryToolkit plain;
    for (MemoryToolkit* kit : {&toolkit, &plain}) {
        kit->SetTicked("选择框_美容_面膜", true);
        kit->SetTicked("选择框_其它_游戏试玩", true);
        kit->SetText("编辑框_页数", "2");
    }
    collect::CollectItems(plain);
    const auto plainRequests = Targets(sim);
    sim.ClearRequests();

    controller.OnCollectClicked();
    EXPECT_EQ(toolkit.Text(kButton), "停止采集");
    ASSERT_TRUE(WaitIdle());

    ASSERT_EQ(plainRequests.size(), 4u);
    EXPECT_EQ(Targets(sim), plainRequests);
    const auto rows = toolkit.Rows(kItemList);
    const auto expected = plain.Rows(kItemList);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int column = 0; column < collect::kItemColumnCount; ++column) {
            EXPECT_EQ(rows[i].cells[column], expected[i].cells[column]) << i << " " << column;
        }
        EXPECT_FALSE(rows[i].ticked);
    }
    EXPECT_EQ(toolkit.ColumnWidth(kItemList, collect::kColResult), plain.ColumnWidth(kItemList, collect::kColResult));
}

TEST_F(CollectControllerTest, ProgressNamesThePageAndTheRowsAndTheEndCountsThem) {
    toolkit.SetTicked("选择框_美容_面膜", true);
    toolkit.SetText("编辑框_页数", "2");
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitIdle());
    // Each page's message shows the page out of the count and the rows collected before that page
    // (0, then 3); the end message gives the total 2 × 3 = 6.
    EXPECT_EQ(toolkit.ProgressLog(Activity::Collect),
              (std::vector<std::string>{"采集中：第 1/2 页，已采集 0 件", "采集中：第 2/2 页，已采集 3 件",
                                        "采集完成：共 6 件 (ended)"}));
}

TEST_F(CollectControllerTest, ACollectionThatFindsNothingSaysSo) {
    // With no pages to serve, the end message says nothing was found rather than giving a count.
    sim.SetPages(0);
    toolkit.SetTicked("选择框_美容_面膜", true);
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(toolkit.ProgressLog(Activity::Collect).back(), "采集完成：没有试用品 (ended)");

    // Nothing chosen at all: no request, and still an end.
    toolkit.SetTicked("选择框_美容_面膜", false);
    sim.ClearRequests();
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(toolkit.ProgressLog(Activity::Collect).back(), "未选择分类或关键词 (ended)");
}

TEST_F(CollectControllerTest, StopCancelsTheRequestInFlightAndNoRowFollows) {
    toolkit.SetTicked("选择框_美容_面膜", true);
    toolkit.SetText("编辑框_页数", "3");
    // Page 1 answers with category 6's first page (3 items) while page 2 is held. Two recorded
    // requests therefore mean page 2 is in flight when the stop click comes.
    sim.SetRoute(kListingPath, [&](const testing_support::RecordedRequest& request) {
        // Page 1 answers, page 2 hangs.
        testing_support::RawResponse held;
        held.hold = request.target.find("&page=2&") != std::string::npos;
        if (!held.hold) {
            held = testing_support::LoopbackServer::Make(200, sim.CategoryPageBody(6, 1));
        }
        return held;
    });
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitFor([&] { return sim.Requests().size() == 2; }));

    // The second click stops the run: the button is idle again at once, and the message reports
    // the 3 rows gathered so far.
    controller.OnCollectClicked();
    EXPECT_EQ(toolkit.Text(kButton), "1.采集");
    EXPECT_EQ(toolkit.ProgressLog(Activity::Collect).back(), "采集已停止：共 3 件 (ended)");
    controller.Shutdown(nullptr);
    sim.Release();
    // Releasing the held page after Shutdown adds no row and sends no page 3 request.
    EXPECT_EQ(toolkit.RowCount(kItemList), 3);
    EXPECT_EQ(sim.Requests().size(), 2u);

    // The next click starts afresh.
    sim.SetRoute(kListingPath, {});
    toolkit.SetText("编辑框_页数", "1");
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(toolkit.RowCount(kItemList), 6);
}

TEST_F(CollectControllerTest, TheEndIsReportedOnlyForARunThatEndedByItself) {
    int finished = -1;
    // onFinished receives the run's row count: 3 for one default page.
    controller.onFinished = [&](int rows) { finished = rows; };
    toolkit.SetTicked("选择框_美容_面膜", true);
    controller.OnCollectClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(finished, 3);

    finished = -1;
    sim.HoldPath(kListingPath);
    controller.OnCollectClicked();
    // One request came from the first run, so a total of 2 means the second run's held request has
    // arrived.
    ASSERT_TRUE(sim.WaitForRequests(2));
    controller.OnCollectClicked();
    controller.Shutdown(nullptr);
    // A run stopped by the click never calls onFinished.
    EXPECT_EQ(finished, -1);
}

class DetailControllerTest : public testing::Test {
protected:
    // Two rows built from category 6, page 1, items 0 and 1, with only the title, url, picture and
    // price cells filled.
    void SetUp() override {
        sim.ExportEnvironment();
        for (int i = 0; i < 2; ++i) {
            const auto item = sim.CategoryItem(6, 1, i);
            MemoryToolkit::Row row;
            row.cells[collect::kColTitle] = item.decodedTitle;
            row.cells[collect::kColUrl] = "http:" + item.detailUrl;
            row.cells[collect::kColPicture] = "http:" + item.picUrl;
            row.cells[collect::kColPrice] = item.currentPrice;
            toolkit.AddRow(kItemList, row);
        }
    }

    void TearDown() override {
        sim.ClearHolds();
        sim.Release();
        controller.Shutdown(nullptr);
    }

    // The path the simulator serves for an item's picture, keyed by its id.
    std::string PicturePath(int index) { return "/pic/" + std::to_string(sim.CategoryItem(6, 1, index).id) + ".png"; }

    Simulator sim;
    MemoryToolkit toolkit;
    collect::DetailController controller{toolkit};
};

TEST_F(DetailControllerTest, TextsShowAtOnceAndThePictureWhenItArrives) {
    // Holding row 0's picture shows that the labels are filled at once, without waiting for the
    // picture.
    sim.HoldPath(PicturePath(0));
    toolkit.SetSelectedRow(kItemList, 0);
    controller.OnListClicked();
    // Nothing of the held picture is needed for the texts.
    EXPECT_EQ(toolkit.Text("标签_名称"), sim.CategoryItem(6, 1, 0).decodedTitle);
    EXPECT_EQ(toolkit.Text("标签_价格"), sim.CategoryItem(6, 1, 0).currentPrice + "元");
    EXPECT_EQ(toolkit.Picture(collect::kPictureBox), "");

    sim.ClearHolds();
    toolkit.SetSelectedRow(kItemList, 1);
    controller.OnListClicked();
    // Once row 1's picture arrives, it was fetched exactly once and the labels show row 1.
    ASSERT_TRUE(WaitFor([&] { return !toolkit.Picture(collect::kPictureBox).empty(); }));
    EXPECT_EQ(sim.RequestsTo(PicturePath(1)).size(), 1u);
    EXPECT_EQ(toolkit.Text("标签_名称"), sim.CategoryItem(6, 1, 1).decodedTitle);
}

TEST_F(DetailControllerTest, ANewerClickWinsOverAnOlderPictureStillOnItsWay) {
    sim.HoldPath(PicturePath(0));
    toolkit.SetSelectedRow(kItemList, 0);
    controller.OnListClicked();
    ASSERT_TRUE(sim.WaitForRequests(1));

    toolkit.SetSelectedRow(kItemList, 1);
    controller.OnListClicked();
    // PictureCount counts every time the box is set: a clear for each click and then row 1's
    // picture make 3.
    ASSERT_TRUE(WaitFor([&] { return toolkit.PictureCount(collect::kPictureBox) == 3; }));
    EXPECT_FALSE(toolkit.Picture(collect::kPictureBox).empty());
    // The first row's fetch, let go late, writes nothing: clear, clear, the second row's picture.
    sim.Release();
    controller.Shutdown(nullptr);
    // The stale fetch for row 0, released late, leaves the count at 3 and the box showing row 1's
    // picture.
    EXPECT_EQ(toolkit.PictureCount(collect::kPictureBox), 3);
    EXPECT_FALSE(toolkit.Picture(collect::kPictureBox).empty());
    EXPECT_EQ(toolkit.Text("标签_名称"), sim.CategoryItem(6, 1, 1).decodedTitle);
}

TEST_F(DetailControllerTest, TextsAloneSendNothingAndCancelThePictureOnItsWay) {
    sim.HoldPath(PicturePath(0));
    // The picture fetch runs on its own here, without any texts being shown.
    controller.FetchPicture(0);
    ASSERT_TRUE(sim.WaitForRequests(1));

    // The texts of another row: at once, the picture box emptied, the held fetch cancelled.
    controller.ShowTexts(1);
    EXPECT_EQ(toolkit.Text("标签_名称"), sim.CategoryItem(6, 1, 1).decodedTitle);
    EXPECT_EQ(toolkit.Picture(collect::kPictureBox), "");
    sim.Release();
    controller.FetchPicture(1);
    ASSERT_TRUE(WaitFor([&] { return !toolkit.Picture(collect::kPictureBox).empty(); }));
    controller.Shutdown(nullptr);
    // The cancelled fetch, let go, wrote nothing: the emptying, then the second row's picture.
    EXPECT_EQ(toolkit.PictureCount(collect::kPictureBox), 2);
    EXPECT_FALSE(toolkit.Picture(collect::kPictureBox).empty());
    // Only two requests were sent, row 0's held picture and row 1's: ShowTexts itself fetches
    // nothing.
    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, PicturePath(1));
    EXPECT_EQ(toolkit.Text("标签_名称"), sim.CategoryItem(6, 1, 1).decodedTitle);
}

} // namespace
