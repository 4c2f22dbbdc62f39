// Applications the platform gives no clear answer to: the outcome cell keeps its text, its tooltip
// says why, and the run's tally counts them; a press with nothing ticked says so and leaves no run
// in the history.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApplyFixture.h"
#include "apply/Apply.h"
#include "apply/ApplyController.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "history/HistoryTesting.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using collect::kColResult;
using collect::kItemList;
using testing_support::MemoryToolkit;
using testing_support::RawResponse;
using testing_support::Simulator;

const std::string kApplyPath = "/json/apply.do";

class UnclearAnswers : public testing_support::ApplyFixture {
protected:
    void SetUp() override {
        ApplyFixture::SetUp();
        KeepHistory();
    }

    // Two rows of category 6: the first takes the short path, the second the question path.
    void AddRows(bool ticked) {
        for (int i = 0; i < 2; ++i) {
            const auto item = sim.CategoryItem(6, 1, i);
            MemoryToolkit::Row row;
            row.ticked = ticked;
            row.cells[collect::kColNumber] = std::to_string(i + 1);
            row.cells[collect::kColTitle] = item.decodedTitle;
            row.cells[kColResult] = "旧结果";
            row.cells[collect::kColUrl] = "http:" + item.detailUrl;
            row.cells[collect::kColId] = std::to_string(item.id);
            toolkit.AddRow(kItemList, row);
        }
    }

    bool RunToTheEnd() {
        controller.OnApplyClicked();
        return WaitIdle();
    }
};

TEST_F(UnclearAnswers, TheOutcomeCellKeepsItsTextAndItsTooltipNamesTheReason) {
    struct Case {
        const char* name;
        RawResponse answer;
        std::string tooltip;
    };
    const Case cases[] = {
        {"network", Simulator::NoAnswer(), "无明确答复：网络故障，没有得到答复"},
        {"login page", Simulator::LoginPageAnswer(), "无明确答复：登录已失效"},
        {"verification", Simulator::VerificationPageAnswer(), "无明确答复：平台要求验证（验证页面）"},
        {"http status", Simulator::StatusAnswer(502), "无明确答复：HTTP 状态 502"},
        {"no outcome", testing_support::LoopbackServer::Make(200, "{\"data\":{}}"), "无明确答复：答复中没有申请结果"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit.DeleteAllRows(kItemList);
        AddRows(true);
        sim.AnswerWith(kApplyPath, c.answer);
        ASSERT_TRUE(RunToTheEnd());
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(toolkit.CellText(kItemList, row, kColResult), "旧结果") << row;
            EXPECT_EQ(toolkit.CellNote(kItemList, row, kColResult), c.tooltip) << row;
        }
        EXPECT_EQ(toolkit.ProgressLog(collect::Activity::Apply).back(),
                  "申请结束：成功 0，失败 0，重复 0，无明确答复 2 (ended)");
        EXPECT_EQ(controller.LastRunMetOnlyLoginPages(), std::string(c.name) == "login page");
    }

    // A clear answer after them: the run is no longer one of login pages only.
    toolkit.DeleteAllRows(kItemList);
    AddRows(true);
    sim.SetRoute(kApplyPath, [first = std::make_shared<bool>(true)](const testing_support::RecordedRequest&) {
        const bool login = *first;
        *first = false;
        return login ? Simulator::LoginPageAnswer()
                     : testing_support::LoopbackServer::Make(
                           200, Simulator::ApplyAnswerBody(testing_support::ApplyAnswer::Success));
    });
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(toolkit.CellNote(kItemList, 0, kColResult), "无明确答复：登录已失效");
    EXPECT_FALSE(controller.LastRunMetOnlyLoginPages());
}

// The tooltip follows the cell: a clear outcome after an unclear one replaces the reason, with the
// history off (no tooltip of its own: the cell's text shows) and on (the platform's words).
class ClearAfterUnclear : public testing_support::ApplyFixture, public testing::WithParamInterface<bool> {};

TEST_P(ClearAfterUnclear, TheTooltipFollowsTheCell) {
    const bool history = GetParam();
    if (history) {
        KeepHistory();
    }
    const auto item = sim.CategoryItem(6, 1, 0);
    MemoryToolkit::Row row;
    row.ticked = true;
    row.cells[collect::kColUrl] = "http:" + item.detailUrl;
    row.cells[collect::kColId] = std::to_string(item.id);
    toolkit.AddRow(kItemList, row);

    sim.AnswerWith(kApplyPath, Simulator::NoAnswer());
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(toolkit.CellNote(kItemList, 0, kColResult), "无明确答复：网络故障，没有得到答复");

    sim.SetRoute(kApplyPath, {});
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(toolkit.CellText(kItemList, 0, kColResult), "申请成功");
    const std::string words =
        apply::PlatformMessage(Simulator::ApplyAnswerBody(testing_support::ApplyAnswer::Success));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(toolkit.CellNote(kItemList, 0, kColResult), history ? words : std::string());
}

INSTANTIATE_TEST_SUITE_P(History, ClearAfterUnclear, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_F(UnclearAnswers, StartWithNothingTickedSaysSoAndRecordsNoRun) {
    AddRows(false);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(toolkit.ProgressLog(collect::Activity::Apply).back(), "没有勾选的商品 (ended)");
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_TRUE(history_testing::RunEndings(store.FilePath()).empty());

    // With a ticked row the run is recorded as before.
    toolkit.SetTick(kItemList, 1, true);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(history_testing::RunEndings(store.FilePath()), std::vector<std::string>{"last_row 1"});
}

} // namespace
