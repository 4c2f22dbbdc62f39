// The start/stop button and the worker, against the simulator and the in-memory toolkit.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApplyFixture.h"
#include "apply/ApplyController.h"
#include "collect/Listing.h"
#include "session/Globals.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using testing_support::ApplyAnswer;
using testing_support::ItemPath;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

class ApplyWorker : public testing_support::ApplyFixture {
protected:
    // `count` rows of category 6 page 1, ticked where `ticked` says (1-based row numbers).
    void AddRows(int count, const std::vector<int>& ticked) {
        for (int i = 0; i < count; ++i) {
            const auto item = sim.CategoryItem(6, 1, i);
            MemoryToolkit::Row row;
            row.cells[collect::kColNumber] = std::to_string(i + 1);
            row.cells[collect::kColUrl] = "http:" + item.detailUrl;
            row.cells[collect::kColId] = std::to_string(item.id);
            for (int t : ticked) {
                row.ticked = row.ticked || t == i + 1;
            }
            toolkit.AddRow(collect::kItemList, row);
        }
    }

    long long ItemId(int rowNumber) const { return sim.CategoryItem(6, 1, rowNumber - 1).id; }

    // Item pages requested, as 1-based row numbers, in order.
    std::vector<int> AppliedRows() const {
        std::vector<int> rows;
        for (const auto& r : sim.Requests()) {
            for (int n = 1; n <= 40; ++n) {
                if (r.target == "/item/" + std::to_string(ItemId(n)) + ".htm") {
                    rows.push_back(n);
                }
            }
        }
        return rows;
    }

    std::string Cell(int rowNumber) { return toolkit.CellText(collect::kItemList, rowNumber - 1, collect::kColResult); }
};

TEST_F(ApplyWorker, AppliesForTickedRowsOnlyTopDown) {
    AddRows(10, {3, 7});
    toolkit.SetCellText(collect::kItemList, 6, collect::kColResult, "重复申请"); // from an earlier run

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{3, 7}));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Cell(n), n == 3 || n == 7 ? "申请成功" : "") << n;
        EXPECT_EQ(toolkit.Tick(collect::kItemList, n - 1), n == 3 || n == 7 ? 1 : 0) << n;
    }

    // A second press after the run ended starts again from the top.
    sim.ClearRequests();
    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(AppliedRows(), (std::vector<int>{3, 7}));
}

TEST_F(ApplyWorker, EmptyListGoesStraightBackToIdle) {
    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(ApplyWorker, AccountWideAnswersEndTheRun) {
    struct Case {
        ApplyAnswer answer;
        std::string box;
        std::string cell;
    };
    const std::vector<Case> cases = {
        {ApplyAnswer::DailyLimit, "该账号今日已达申请上限", "达到上限"},
        {ApplyAnswer::MissingAddress, "该账号未设置收货地址", ""},
        {ApplyAnswer::UnsubmittedReport, "您有未及时提交的试用报告,暂时不能申请试用品!", "申请失败"},
    };
    AddRows(5, {1, 2, 3, 4});
    for (const auto& c : cases) {
        sim.ClearRequests();
        toolkit.DeleteAllRows(collect::kItemList);
        AddRows(5, {1, 2, 3, 4});
        const auto before = toolkit.Messages().size();
        sim.SetApplyAnswer(ItemId(2), c.answer);

        controller.OnApplyClicked();
        EXPECT_TRUE(WaitIdle());

        EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 2})) << c.box;
        EXPECT_EQ(Cell(2), c.cell);
        EXPECT_EQ(Cell(3), "");
        const auto messages = toolkit.Messages();
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back().text, c.box);
    }
}

TEST_F(ApplyWorker, FailuresAndRepeatsDoNotEndTheRun) {
    AddRows(3, {1, 2, 3});
    sim.SetApplyAnswer(ItemId(1), ApplyAnswer::AlreadyApplied);
    sim.SetApplyAnswer(ItemId(2), ApplyAnswer::Failure);

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Cell(1), "重复申请");
    EXPECT_EQ(Cell(2), "申请失败");
    EXPECT_EQ(Cell(3), "申请成功");
    EXPECT_TRUE(toolkit.Messages().empty());
}

TEST_F(ApplyWorker, TicksChangedDuringRunCountWhenTheRowComesUp) {
    AddRows(4, {1, 3});
    bool changed = false;
    toolkit.SetProcessEventsHook([&] {
        if (!changed) {
            changed = true;
            toolkit.SetTick(collect::kItemList, 2, false);
            toolkit.SetTick(collect::kItemList, 3, true);
        }
    });

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 4}));
}

TEST_F(ApplyWorker, ListClearedDuringRunEndsTheWalkQuietly) {
    AddRows(4, {1, 2, 3, 4});
    toolkit.SetProcessEventsHook([&] { toolkit.DeleteAllRows(collect::kItemList); });

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{1}));
    EXPECT_EQ(toolkit.RowCount(collect::kItemList), 0);
}

TEST_F(ApplyWorker, StopWhileRequestHangsEndsAtOnceAndWritesNothing) {
    AddRows(3, {1, 2, 3});
    // The held answer trickles: it never ends and never falls silent, so the engine's time-out for
    // a silent request never comes. Only the program closing the connection ends the request.
    sim.TrickleHeld(true);
    sim.HoldPath("/json/ajaxGetUserAddress.htm");
    const std::string cookiesBefore = session::SessionCookies.Get();

    controller.OnApplyClicked();
    ASSERT_TRUE(sim.WaitForRequests(2));
    controller.OnApplyClicked();
    EXPECT_EQ(toolkit.Text(kButton), "开始申请");

    // A stop that waited for the request would wait for ever. Not a speed goal: the guard lets the
    // held answer go after minutes, so that such a stop fails the test instead of hanging it.
    std::promise<void> stopped;
    std::atomic<bool> rescued{false};
    std::thread guard([&, ended = stopped.get_future()] {
        if (ended.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            rescued = true;
            sim.Release();
        }
    });
    controller.Shutdown(nullptr);
    stopped.set_value();
    guard.join();
    EXPECT_FALSE(rescued) << "the stop waited for the held request";
    // The program closed the held connection itself, while the answer was still coming.
    EXPECT_TRUE(sim.WaitForHeldClosed(1));
    EXPECT_EQ(sim.HeldClosedByClient(), 1);

    sim.ClearHolds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.Requests().size(), 2u);
    EXPECT_EQ(Cell(1), "");
    EXPECT_EQ(toolkit.Text(kButton), "开始申请");
    EXPECT_EQ(session::SessionCookies.Get(), cookiesBefore);

    // A new run starts cleanly from the top.
    sim.ClearRequests();
    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ApplyWorker, StopWhileBoxIsOpenClosesItAndEndsTheRun) {
    AddRows(2, {1, 2});
    sim.SetApplyAnswer(ItemId(1), ApplyAnswer::DailyLimit);
    toolkit.SetHoldMessageBoxes(true);

    controller.OnApplyClicked();
    ASSERT_TRUE(toolkit.WaitForOpenMessageBoxes(1));
    const auto journalBefore = toolkit.Journal().size();
    controller.OnApplyClicked();
    controller.Shutdown(nullptr);

    EXPECT_EQ(toolkit.OpenMessageBoxCount(), 0);
    EXPECT_EQ(toolkit.Text(kButton), "开始申请");
    // Nothing of the stopped run after the click: only this test's own reads follow.
    const auto journal = toolkit.Journal();
    for (std::size_t i = journalBefore; i < journal.size(); ++i) {
        EXPECT_EQ(journal[i].rfind("SetCellText", 0), std::string::npos) << journal[i];
        EXPECT_EQ(journal[i].rfind("MessageBox", 0), std::string::npos) << journal[i];
    }
    EXPECT_EQ(AppliedRows(), (std::vector<int>{1}));
}

TEST_F(ApplyWorker, QuickRestartNeverOverlapsTheStoppedRun) {
    AddRows(2, {1, 2});
    sim.HoldNext(1); // the first item page hangs
    controller.OnApplyClicked();
    ASSERT_TRUE(sim.WaitForRequests(1));
    controller.OnApplyClicked(); // stop
    controller.OnApplyClicked(); // start again at once

    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(Cell(1), "申请成功");
    EXPECT_EQ(Cell(2), "申请成功");
    // The held page of the stopped run, then both rows of the new run.
    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 1, 2}));
}

// Pauses and the guard, as the settings ask for them.
class PacedApplyWorker : public ApplyWorker {
protected:
    void Use(const collect::RunSettings& settings) {
        controller.SetSettingsSource([settings] { return settings; });
    }

    // When each item page was asked for, in order.
    std::vector<std::chrono::steady_clock::time_point> PageTimes() {
        std::lock_guard lock(timesMutex);
        return pageTimes;
    }

    void RecordPageTimes() {
        sim.SetObserver([this](const testing_support::RecordedRequest& r) {
            if (r.target.rfind("/item/", 0) == 0) {
                std::lock_guard lock(timesMutex);
                pageTimes.push_back(std::chrono::steady_clock::now());
            }
        });
    }

    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> pageTimes;
};

TEST_F(PacedApplyWorker, APauseSeparatesTickedRowsButNotTheFirst) {
    AddRows(4, {1, 3, 4});
    collect::RunSettings settings;
    settings.pacing.rowPauseMinMs = 150;
    settings.pacing.rowPauseMaxMs = 200;
    Use(settings);
    RecordPageTimes();

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 3, 4}));
    const auto times = PageTimes();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(150));
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(150));
    EXPECT_EQ(Cell(4), "申请成功");
}

TEST_F(PacedApplyWorker, AStopDuringAPauseEndsTheRunAtOnce) {
    AddRows(3, {1, 2, 3});
    collect::RunSettings settings;
    settings.pacing.rowPauseMinMs = settings.pacing.rowPauseMaxMs = 600000;
    Use(settings);

    controller.OnApplyClicked();
    ASSERT_TRUE(sim.WaitForRequests(1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Cell(1).empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Cell(1), "申请成功");

    // Ten minutes of pause ahead: only the stop can end the worker this soon.
    const auto start = std::chrono::steady_clock::now();
    controller.OnApplyClicked();
    controller.Shutdown(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    EXPECT_EQ(AppliedRows(), (std::vector<int>{1}));
    EXPECT_EQ(Cell(2), "");
    EXPECT_EQ(toolkit.Text(kButton), "开始申请");
}

TEST_F(PacedApplyWorker, TheGuardEndsARunOfUnclearAnswersWithItsBox) {
    AddRows(6, {1, 2, 3, 4, 5, 6});
    toolkit.SetCellText(collect::kItemList, 2, collect::kColResult, "申请失败"); // from an earlier run
    // Row 2 answers clearly (a repeat), which starts the count again: rows 3, 4 and 5 end the run at K = 3.
    const long long clearItem = ItemId(2);
    sim.SetRoute("/json/apply.do", [clearItem](const testing_support::RecordedRequest& r) {
        const std::string id = std::to_string(clearItem);
        if (r.target.find("id=" + id + "&") != std::string::npos ||
            r.body.find("itemId=" + id + "&") != std::string::npos) {
            return testing_support::LoopbackServer::Make(200, Simulator::ApplyAnswerBody(ApplyAnswer::AlreadyApplied));
        }
        return testing_support::LoopbackServer::Make(200, "<html><body>请登录</body></html>");
    });
    collect::RunSettings settings;
    settings.guard = {true, 3};
    Use(settings);

    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());

    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 2, 3, 4, 5}));
    const auto messages = toolkit.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "连续 3 件商品无明确答复（网络故障、登录失效或需要验证），已停止申请");
    EXPECT_EQ(messages[0].title, "信息：");
    // Unclear answers leave the cells as they were.
    EXPECT_EQ(Cell(1), "");
    EXPECT_EQ(Cell(2), "重复申请");
    EXPECT_EQ(Cell(3), "申请失败");
    EXPECT_EQ(Cell(6), "");

    // With the guard off (the default) the same answers go through every row without a box.
    sim.ClearRequests();
    Use(collect::RunSettings{});
    controller.OnApplyClicked();
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(AppliedRows(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(toolkit.Messages().size(), 1u);
}

} // namespace

namespace {

TEST_F(ApplyWorker, ProgressCountsTheTickedRowsAndTheEndTalliesTheOutcomes) {
    AddRows(4, {1, 2, 4});
    sim.SetApplyAnswer(ItemId(2), ApplyAnswer::Failure);
    sim.SetApplyAnswer(ItemId(4), ApplyAnswer::AlreadyApplied);
    controller.OnApplyClicked();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(toolkit.ProgressLog(collect::Activity::Apply),
              (std::vector<std::string>{"申请中：第 1/3 件", "申请中：第 2/3 件", "申请中：第 3/3 件",
                                        "申请结束：成功 1，失败 1，重复 1 (ended)"}));
}

TEST_F(ApplyWorker, AStopSaysSoAndTheStoppedRunReportsNothingAfterIt) {
    AddRows(3, {1, 2, 3});
    sim.HoldPath("/item/" + std::to_string(ItemId(2)) + ".htm");
    controller.OnApplyClicked();
    // Row 1 is done once row 2's page has been asked for.
    const auto second = "/item/" + std::to_string(ItemId(2)) + ".htm";
    for (int i = 0; i < 500 && sim.RequestsTo(second).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(sim.RequestsTo(second).empty());
    controller.OnApplyClicked();
    controller.Shutdown(nullptr);
    const auto log = toolkit.ProgressLog(collect::Activity::Apply);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "申请已停止：成功 1，失败 0，重复 0 (ended)");
    EXPECT_EQ(Cell(2), "");
}

} // namespace
