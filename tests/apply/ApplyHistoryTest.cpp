// The apply run with a history file in a temporary folder: each outcome recorded with its path and
// the platform's message before the next row, and how each run ended.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApplyFixture.h"
#include "apply/ApplyController.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "history/HistoryTesting.h"
#include "history/Sqlite.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using history::ApplyPath;
using testing_support::ApplyAnswer;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

class ApplyHistory : public testing_support::ApplyFixture {
protected:
    void SetUp() override {
        ApplyFixture::SetUp();
        KeepHistory();
    }

    // `count` rows of category 6 page 1, all ticked: odd ids take the short path, even ones the
    // question path.
    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            const auto item = sim.CategoryItem(6, 1, i);
            MemoryToolkit::Row row;
            row.ticked = true;
            row.cells[collect::kColNumber] = std::to_string(i + 1);
            row.cells[collect::kColTitle] = item.decodedTitle;
            row.cells[collect::kColUrl] = "http:" + item.detailUrl;
            row.cells[collect::kColId] = std::to_string(item.id);
            toolkit.AddRow(collect::kItemList, row);
        }
    }

    long long ItemId(int rowNumber) const { return sim.CategoryItem(6, 1, rowNumber - 1).id; }

    // The item page of that row has been asked for.
    bool WaitForItemPage(int rowNumber) {
        const std::string page = "/item/" + std::to_string(ItemId(rowNumber)) + ".htm";
        for (int i = 0; i < 5000; ++i) {
            if (!sim.RequestsTo(page).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Oldest first.
    std::vector<history::ApplicationRow> Recorded() {
        return store.Applications({}, {history::SortKey::kTime, false}, 0, 1000);
    }

    // "ending rows_applied" of every run, oldest first.
    std::vector<std::string> Runs() { return history_testing::RunEndings(store.FilePath()); }
};

TEST_F(ApplyHistory, EachOutcomeIsRecordedWithItsPathAndThePlatformsMessage) {
    AddRows(4);
    sim.SetApplyAnswer(ItemId(2), ApplyAnswer::Failure);
    sim.SetApplyAnswer(ItemId(3), ApplyAnswer::AlreadyApplied);

    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());

    struct Want {
        ApplyPath path;
        std::string outcome;
        std::string message;
    };
    const Want want[] = {
        {ApplyPath::kShort, "申请成功", "申请成功，请耐心等待审核"},
        {ApplyPath::kQuestion, "申请失败", "活动太火爆了，请稍后再试"},
        {ApplyPath::kShort, "重复申请", "您已经申请过该试用品"},
        {ApplyPath::kQuestion, "申请成功", "申请成功，请耐心等待审核"},
    };
    const auto rows = Recorded();
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        EXPECT_EQ(rows[i].itemId, std::to_string(ItemId(number))) << number;
        EXPECT_EQ(rows[i].title, sim.CategoryItem(6, 1, number - 1).decodedTitle) << number;
        EXPECT_EQ(rows[i].path, want[i].path) << number;
        EXPECT_EQ(rows[i].outcome, want[i].outcome) << number;
        EXPECT_EQ(rows[i].message, want[i].message) << number;
        // The row shows the outcome, its status tooltip the platform's own words.
        EXPECT_EQ(toolkit.CellText(collect::kItemList, number - 1, collect::kColResult), want[i].outcome);
        EXPECT_EQ(toolkit.CellNote(collect::kItemList, number - 1, collect::kColResult), want[i].message);
        EXPECT_EQ(toolkit.CellNote(collect::kItemList, number - 1, collect::kColTitle), "");
    }
    EXPECT_EQ(Runs(), (std::vector<std::string>{"last_row 4"}));
}

TEST_F(ApplyHistory, AnOutcomeIsCommittedBeforeTheNextRowsFirstRequest) {
    AddRows(3);
    // What the file holds when each item page is asked for, read from another connection.
    std::vector<int> committed;
    sim.SetObserver([&](const testing_support::RecordedRequest& request) {
        if (request.target.rfind("/item/", 0) == 0) {
            history::Connection db;
            int count = -1;
            if (db.Open(store.FilePath())) {
                db.QueryInt("SELECT count(*) FROM applications", count);
            }
            committed.push_back(count);
        }
    });

    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    sim.SetObserver({});
    EXPECT_EQ(committed, (std::vector<int>{0, 1, 2}));
}

TEST_F(ApplyHistory, EachWayARunEndsIsRecorded) {
    // The three account-wide answers end the run at the first row; the second is never visited.
    struct Case {
        ApplyAnswer answer;
        std::string ending;
        std::string outcome;
    };
    const Case cases[] = {
        {ApplyAnswer::MissingAddress, "missing_address 1", ""},
        {ApplyAnswer::DailyLimit, "daily_limit 1", "达到上限"},
        {ApplyAnswer::UnsubmittedReport, "unsubmitted_reports 1", "申请失败"},
    };
    AddRows(2);
    std::vector<std::string> endings;
    for (const Case& c : cases) {
        sim.SetApplyAnswer(ItemId(1), c.answer);
        controller.OnApplyClicked();
        ASSERT_TRUE(WaitIdle());
        endings.push_back(c.ending);
        EXPECT_EQ(Runs(), endings);
        const auto rows = Recorded();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().itemId, std::to_string(ItemId(1)));
        EXPECT_EQ(rows.back().outcome, c.outcome);
    }
    EXPECT_EQ(Recorded().size(), std::size(cases));

    // Ended by the guard after two answers in a row without a clear word.
    sim.SetRoute("/json/apply.do", [](const testing_support::RecordedRequest&) {
        return testing_support::LoopbackServer::Make(200, "<html><body>请登录</body></html>");
    });
    controller.SetSettingsSource([] {
        collect::RunSettings settings;
        settings.guard = {true, collect::kGuardMin};
        return settings;
    });
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    endings.push_back("unclear_answers 2");
    EXPECT_EQ(Runs(), endings);
    sim.SetRoute("/json/apply.do", {});
    controller.SetSettingsSource([] { return collect::RunSettings{}; });
    sim.ClearRequests();

    // Stopped with the button while a request hangs, then by the window going away.
    sim.SetApplyAnswer(ItemId(1), ApplyAnswer::Success);
    sim.HoldPath("/item/" + std::to_string(ItemId(2)) + ".htm");
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitForItemPage(2));
    controller.OnApplyClicked();
    controller.Shutdown(nullptr);
    endings.push_back("stopped_by_user 1");
    EXPECT_EQ(Runs(), endings);

    sim.ClearRequests();
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitForItemPage(2));
    controller.Stop();
    controller.Shutdown(nullptr);
    endings.push_back("window_closed 1");
    EXPECT_EQ(Runs(), endings);
}

TEST_F(ApplyHistory, WithoutAStoreTheRunWritesNoNotes) {
    controller.SetHistory(nullptr);
    AddRows(2);
    sim.SetApplyAnswer(ItemId(2), ApplyAnswer::Failure);
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    for (const std::string& line : toolkit.Journal()) {
        EXPECT_EQ(line.rfind("SetCellNote", 0), std::string::npos) << line;
    }
    EXPECT_EQ(toolkit.CellText(collect::kItemList, 1, collect::kColResult), "申请失败");
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(Runs().empty());
}

} // namespace
