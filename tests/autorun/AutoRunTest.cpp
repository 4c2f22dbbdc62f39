// The unattended run against the simulator: the same requests as the window's buttons, what it
// ticks and records, how it ends (token refused, daily limit, a stop while a request hangs).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apply/ApplyController.h"
#include "apply/ApplyLock.h"
#include "autorun/AutoRun.h"
#include "collect/CategoryTable.h"
#include "collect/CollectPlan.h"
#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "history/HistoryTesting.h"
#include "history/Sqlite.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "session/Token.h"
#include "support/FullDisk.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using testing_support::ApplyAnswer;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

// Two categories of the table (its 6th and 20th boxes), one page of four items each.
collect::CollectPlan TwoCategories() {
    collect::CollectPlan plan;
    plan.categories = {collect::CategoryTable()[5].number, collect::CategoryTable()[19].number};
    plan.pages = 1;
    return plan;
}

long long CategoryId(int index) {
    return collect::CategoryTable()[static_cast<std::size_t>(index)].categoryId;
}

// A request with its timestamps (13 digits: milliseconds since 1970) blanked, which differ
// between any two runs.
std::string Normalised(const testing_support::RecordedRequest& request) {
    static const std::regex timestamp("1[0-9]{12}");
    return std::regex_replace(request.requestLine + "\n" + request.headerBlock + "\n\n" + request.body, timestamp,
                              "<t>");
}

std::vector<std::string> NormalisedRequests(const Simulator& sim) {
    std::vector<std::string> out;
    for (const auto& request : sim.Requests()) {
        out.push_back(Normalised(request));
    }
    return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines) {
        if (line.find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class AutoRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.ExportEnvironment();
        sim.SetItemsPerPage(4);
        http::CookieStore::Shared().Clear();
        session::SessionCookies.Set("sess=1");
        // As a remembered login restores it: the store sends it to the platform too.
        ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(sim.Url("/"), "sess=1; Path=/"));
        session::RequestToken.Set("");
        ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
    }

    void TearDown() override {
        sim.ClearHolds();
        sim.Release();
    }

    // "ending rows_applied" of every run, oldest first.
    std::vector<std::string> Runs() { return history_testing::RunEndings(store.FilePath()); }

    std::vector<history::ApplicationRow> Recorded() {
        return store.Applications({}, {history::SortKey::kTime, false}, 0, 1000);
    }

    autorun::AutoReport RunAuto(const collect::CollectPlan& plan, const collect::RunSettings& settings = {}) {
        autorun::AutoRun run(&store);
        return run.Run({plan, settings});
    }

    // Runs the two categories with the request for `path` left unanswered, and stops the run once
    // that request is waiting.
    autorun::AutoReport RunAndStopWhileWaitingFor(const std::string& path) {
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        sim.SetRoute(path, [waiting](const testing_support::RecordedRequest&) {
            *waiting = true;
            testing_support::RawResponse held;
            held.hold = true;
            return held;
        });
        autorun::AutoRun run(&store);
        autorun::AutoReport report;
        std::thread runner([&] { report = run.Run({TwoCategories(), {}}); });
        for (int i = 0; i < 5000 && !*waiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(waiting->load()) << path << " was never asked for";
        run.Stop();
        runner.join();
        return report;
    }

    Simulator sim;
    testing_support::TempFolder folder;
    history::HistoryStore store;
};

// What the window sends for the same plan: the collect button, 全选, the start button, in turn,
// with the token the login window fetched first.
std::vector<std::string> WindowRequests(Simulator& sim, const collect::CollectPlan& plan) {
    MemoryToolkit toolkit;
    collect::SetPlan(toolkit, plan);
    sim.ClearRequests();
    session::RequestToken.Set(session::FetchRequestToken());
    {
        collect::CollectController collector(toolkit);
        collector.OnCollectClicked();
        for (int i = 0; i < 5000 && toolkit.Text("按钮_采集") != "1.采集"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        collector.Shutdown(nullptr);
    }
    collect::OnSelectAllRowsClicked(toolkit);
    apply::ApplyController controller(toolkit);
    controller.OnApplyClicked();
    for (int i = 0; i < 5000 && toolkit.Text("按钮_申请") != "开始申请"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    controller.Shutdown(nullptr);
    return NormalisedRequests(sim);
}

TEST_F(AutoRunTest, SendsWhatTheWindowSendsAndRecordsEveryOutcome) {
    const collect::CollectPlan plan = TwoCategories();
    const std::vector<std::string> window = WindowRequests(sim, plan);
    ASSERT_FALSE(window.empty());

    sim.ClearRequests();
    session::RequestToken.Set("");
    session::SessionCookies.Set("sess=1");
    const autorun::AutoReport report = RunAuto(plan);

    EXPECT_EQ(NormalisedRequests(sim), window);
    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.collected, 8);
    EXPECT_EQ(report.ticked, 8);
    EXPECT_FALSE(report.stopped);
    ASSERT_TRUE(report.ending.has_value());
    EXPECT_EQ(*report.ending, history::RunEnding::kLastRow);
    EXPECT_EQ(report.lines.front(), "采集完成：共 8 件");
    EXPECT_TRUE(Contains(report.lines, "申请结束：成功 8，失败 0，重复 0")) << report.lines.size();
    EXPECT_EQ(report.lines.back(), "结束：勾选的商品都已申请");
    ASSERT_EQ(Recorded().size(), 8u);
    EXPECT_EQ(Recorded().front().itemId, std::to_string(sim.CategoryItem(CategoryId(5), 1, 0).id));
    EXPECT_EQ(Runs(), std::vector<std::string>{"last_row 8"});
}

TEST_F(AutoRunTest, TicksBySavedRulesAndSkipsWhatWasAcceptedBefore) {
    // Applied for before: the first item, with success.
    const auto first = sim.CategoryItem(CategoryId(5), 1, 0);
    const std::int64_t before = store.BeginRun();
    ASSERT_TRUE(store.RecordApplication(
        before, {std::to_string(first.id), first.decodedTitle, history::ApplyPath::kShort, "申请成功", ""}));
    collect::RunSettings settings;
    settings.rules.skipAppliedBefore = true;
    const autorun::AutoReport report = RunAuto(TwoCategories(), settings);
    EXPECT_EQ(report.ticked, 7);
    EXPECT_TRUE(Contains(report.lines, "勾选：7 件"));
    EXPECT_TRUE(sim.RequestsTo("/item/" + std::to_string(first.id) + ".htm").empty());
    EXPECT_EQ(Recorded().size(), 8u); // the earlier one and the seven of this run
}

// A preview ticks as the run would (the history is read) and then records nothing: no item, no
// run, no unattended run; and it sends nothing of an application.
TEST_F(AutoRunTest, ADryRunReadsTheHistoryAndRecordsNothing) {
    const auto first = sim.CategoryItem(CategoryId(5), 1, 0);
    const std::int64_t before = store.BeginRun();
    ASSERT_TRUE(store.RecordApplication(
        before, {std::to_string(first.id), first.decodedTitle, history::ApplyPath::kShort, "申请成功", ""}));
    ASSERT_TRUE(store.EndRun(before, 1, history::RunEnding::kLastRow));
    store.WaitForQueuedWrites();
    auto counts = [&] {
        history::Connection db;
        EXPECT_TRUE(db.Open(store.FilePath()));
        std::string text;
        EXPECT_TRUE(db.QueryText("SELECT (SELECT count(*) FROM items) || ' ' || (SELECT count(*) FROM runs) || ' ' || "
                                 "(SELECT count(*) FROM applications) || ' ' || (SELECT count(*) FROM auto_runs)",
                                 text))
            << db.ErrorMessage();
        return text;
    };
    const std::string recorded = counts();
    sim.ClearRequests();

    collect::RunSettings settings;
    settings.rules.skipAppliedBefore = true;
    autorun::AutoRun run(&store);
    run.SetDryRun(true);
    const autorun::AutoReport report = run.Run({TwoCategories(), settings});
    store.WaitForQueuedWrites();

    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.collected, 8);
    EXPECT_EQ(report.ticked, 7);
    EXPECT_FALSE(report.applied);
    int previews = 0;
    for (const std::string& line : report.lines) {
        previews += line.rfind("将申请：", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(previews, 7);
    EXPECT_EQ(report.lines.back(), "结束：预览，没有申请");
    EXPECT_EQ(counts(), recorded);
    // The token and the two listing pages, nothing more.
    std::vector<std::string> paths;
    for (const auto& request : sim.Requests()) {
        paths.push_back(request.target.substr(0, request.target.find('?')));
    }
    const std::vector<std::string> expected = {"/json/token.htm", "/json/ajax_get_item_list.htm",
                                               "/json/ajax_get_item_list.htm"};
    EXPECT_EQ(paths, expected);
}

TEST_F(AutoRunTest, PicksByOddsWithinTheLearnedDailyLimit) {
    collect::RunSettings settings;
    settings.odds.inAutoRun = true;
    settings.odds.defaultLimit = 2;
    // No day ended at the limit yet: the user's figure.
    autorun::AutoReport report = RunAuto(TwoCategories(), settings);
    EXPECT_EQ(report.ticked, 2);
    EXPECT_TRUE(Contains(report.lines, "勾选：2 件（按中奖机会，上限 2）"));

    // Today a run reached the limit after three more applications: five were sent today before
    // it, and that is the limit now. The two items accepted above are never picked again.
    const std::int64_t run = store.BeginRun();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(
            store.RecordApplication(run, {"9" + std::to_string(i), "x", history::ApplyPath::kShort, "申请失败", ""}));
    }
    ASSERT_TRUE(store.RecordApplication(run, {"99", "x", history::ApplyPath::kShort, "达到上限", ""}));
    ASSERT_TRUE(store.EndRun(run, 4, history::RunEnding::kDailyLimit));
    std::set<std::string> before;
    for (const auto& row : Recorded()) {
        before.insert(row.itemId);
    }
    sim.ClearRequests();
    report = RunAuto(TwoCategories(), settings);
    EXPECT_EQ(report.ticked, 5);
    EXPECT_TRUE(Contains(report.lines, "勾选：5 件（按中奖机会，上限 5，按最近 1 天的记录）"));

    // The five applied for now have odds no worse than any item left out, and none was accepted before.
    auto odds = [](const testing_support::ListedItem& item) {
        return std::stod(item.totalNum) / (std::stod(item.requestNum) + 1);
    };
    std::vector<testing_support::ListedItem> items;
    for (int index : {5, 19}) {
        for (int i = 0; i < 4; ++i) {
            items.push_back(sim.CategoryItem(CategoryId(index), 1, i));
        }
    }
    double worstPicked = 1e300;
    double bestLeft = -1;
    int picked = 0;
    for (const auto& item : items) {
        const bool applied = !sim.RequestsTo("/item/" + std::to_string(item.id) + ".htm").empty();
        if (applied) {
            ++picked;
            EXPECT_EQ(before.count(std::to_string(item.id)), 0u);
            worstPicked = std::min(worstPicked, odds(item));
        } else if (before.count(std::to_string(item.id)) == 0) {
            bestLeft = std::max(bestLeft, odds(item));
        }
    }
    EXPECT_EQ(picked, 5);
    EXPECT_GE(worstPicked, bestLeft);
}

TEST_F(AutoRunTest, AnUnusableTokenOrNoCookieForTheDomainEndsBeforeAnyListing) {
    for (const std::string& body :
         {std::string(), std::string("<html><body>login</body></html>"), std::string(300, 'a')}) {
        sim.SetToken(body);
        sim.ClearRequests();
        const autorun::AutoReport report = RunAuto(TwoCategories());
        EXPECT_EQ(report.exitCode, autorun::kExpired) << body;
        EXPECT_EQ(report.lines, std::vector<std::string>{"登录已失效"});
        EXPECT_EQ(sim.Requests().size(), 1u) << "the token request only";
    }
    // A usable token, but the store sends the platform's domain no cookie at all.
    sim.SetToken("simtoken0123456789");
    sim.ClearRequests();
    http::CookieStore::Shared().Clear();
    const autorun::AutoReport report = RunAuto(TwoCategories());
    EXPECT_EQ(report.exitCode, autorun::kExpired);
    EXPECT_EQ(sim.Requests().size(), 1u) << "the token request only";
    EXPECT_TRUE(Runs().empty());
}

TEST_F(AutoRunTest, WithoutAPlanNothingIsSent) {
    const autorun::AutoReport report = RunAuto(collect::CollectPlan{});
    EXPECT_EQ(report.exitCode, autorun::kNoPlan);
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(AutoRunTest, TheDailyLimitEndsTheRunAndSaysSo) {
    sim.SetApplyAnswer(sim.CategoryItem(CategoryId(5), 1, 2).id, ApplyAnswer::DailyLimit);
    const autorun::AutoReport report = RunAuto(TwoCategories());
    EXPECT_EQ(report.exitCode, autorun::kDone);
    ASSERT_TRUE(report.ending.has_value());
    EXPECT_EQ(*report.ending, history::RunEnding::kDailyLimit);
    EXPECT_TRUE(Contains(report.lines, "达到上限 1"));
    EXPECT_TRUE(Contains(report.lines, "提示："));
    EXPECT_EQ(report.lines.back(), "结束：达到上限");
    EXPECT_EQ(Recorded().size(), 3u);
    EXPECT_EQ(Recorded().back().outcome, "达到上限");
    EXPECT_EQ(Runs(), std::vector<std::string>{"daily_limit 3"});
}

TEST_F(AutoRunTest, AStopWhileARequestHangsEndsAtOnceWithTheHistoryIntact) {
    // The third item's page never gets an answer.
    const std::string third = "/item/" + std::to_string(sim.CategoryItem(CategoryId(5), 1, 2).id) + ".htm";
    const autorun::AutoReport report = RunAndStopWhileWaitingFor(third);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.lines.back(), "结束：已停止");
    EXPECT_EQ(Recorded().size(), 2u);
    EXPECT_EQ(Runs(), std::vector<std::string>{"stopped_by_user 2"});
}

TEST_F(AutoRunTest, OnAFullDiskTheRunGoesOnAndSaysHowManyOutcomesWereNotRecorded) {
    store.Close();
    testing_support::FullDisk disk;
    disk.Free();
    ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
    disk.Fill();
    const autorun::AutoReport report = RunAuto(TwoCategories());
    disk.Free();
    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.unrecorded, 8);
    EXPECT_TRUE(Contains(report.lines, "申请结束：成功 8，失败 0，重复 0")) << "every outcome was shown";
    EXPECT_TRUE(Contains(report.lines, "申请记录未能保存 8 个结果"));
    EXPECT_EQ(report.lines.back(), "结束：勾选的商品都已申请");
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(AutoRunTest, AStopDuringTheTokenRequestEndsAsAStop) {
    const autorun::AutoReport report = RunAndStopWhileWaitingFor("/json/token.htm");
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.lines, std::vector<std::string>{"结束：已停止"});
    EXPECT_EQ(sim.Requests().size(), 1u) << "the token request only";
    EXPECT_TRUE(Runs().empty());
}

TEST_F(AutoRunTest, AStopWhileWaitingForTheWindowsApplyRunEndsItAndTheRunIsRecorded) {
    // The window's apply run holds the lock.
    const std::string lockPath = folder / apply::kApplyLockName;
    auto window = apply::FileLock::TryTake(lockPath);
    ASSERT_NE(window, nullptr);
    autorun::AutoRun run(&store);
    run.SetApplyLock(lockPath, std::chrono::minutes(10));
    autorun::AutoReport report;
    std::thread thread([&] { report = run.Run({TwoCategories(), {}}); });
    // The token and both listing pages: it collected, and waits.
    ASSERT_TRUE(sim.WaitForRequests(3, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.Requests().size(), 3u);
    run.Stop();
    thread.join();

    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.exitCode, autorun::kDone);
    EXPECT_EQ(report.lines.back(), "结束：已停止");
    EXPECT_EQ(sim.Requests().size(), 3u);
    EXPECT_TRUE(Runs().empty());
    const auto recorded = store.AutoRunsEndedAfter(0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].collected, 8);
    EXPECT_EQ(recorded[0].applied, 0);
    EXPECT_EQ(recorded[0].summary, "结束：已停止");
}

} // namespace

namespace {

// A lock file that cannot be used is never taken as free: the run ends with exit code 1 and says
// why, before any request when it is so from the start, or when it turns so while the run waits
// for the window's apply run; no application goes out.
TEST_F(AutoRunTest, ALockFileThatCannotBeUsedEndsTheRunWithoutApplying) {
    const std::string lockPath = folder / apply::kApplyLockName;
    const std::string said = "请删除锁文件 " + lockPath + "（它是一个文件夹）";
    struct Case {
        const char* name;
        bool whileWaiting;
        std::size_t requests;
        std::string line;
    } cases[] = {
        {"from the start", false, 0, "自动运行未能进行：" + said},
        {"while the run waits for the window", true, 3, "结束：" + said},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lockPath);
        sim.ClearRequests();
        std::unique_ptr<apply::FileLock> window;
        if (c.whileWaiting) {
            window = apply::FileLock::TryTake(lockPath);
            ASSERT_NE(window, nullptr);
        } else {
            std::filesystem::create_directory(lockPath);
        }
        autorun::AutoRun run(&store);
        run.SetApplyLock(lockPath, std::chrono::minutes(10));
        autorun::AutoReport report;
        std::thread thread([&] { report = run.Run({TwoCategories(), {}}); });
        if (c.whileWaiting) {
            // It collected and waits; the window's file goes aside (its lock with it) and a folder
            // takes its place.
            ASSERT_TRUE(sim.WaitForRequests(3, 10000));
            std::filesystem::rename(lockPath, lockPath + ".old");
            std::filesystem::create_directory(lockPath);
        }
        thread.join();
        ++runs;
        EXPECT_EQ(report.exitCode, autorun::kFailed);
        EXPECT_FALSE(report.applied);
        EXPECT_EQ(report.lines.back(), c.line);
        EXPECT_EQ(sim.Requests().size(), c.requests);
        const auto recorded = store.AutoRunsEndedAfter(0);
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(runs));
        EXPECT_EQ(recorded.back().exitCode, autorun::kFailed);
        EXPECT_EQ(recorded.back().summary, c.line);
    }
    EXPECT_TRUE(Runs().empty());
}

} // namespace
