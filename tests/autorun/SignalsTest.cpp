// How a collection ended, told apart, in the window's end text and in the unattended run's summary
// and exit code; an unattended run whose applications all meet the login page ends as an expired
// login.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "autorun/AutoRun.h"
#include "collect/CategoryTable.h"
#include "collect/CollectPlan.h"
#include "collect/Controllers.h"
#include "history/HistoryStore.h"
#include "history/HistoryTesting.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::MemoryToolkit;
using testing_support::RecordedRequest;
using testing_support::Simulator;

const std::string kListingPath = "/json/ajax_get_item_list.htm";

// One fixed table entry, index 5 (number 6). Both the plan and the second-page scenario's page
// body use it, so the request and the answer carry the same category id.
const collect::CategoryEntry& Category() {
    return collect::CategoryTable()[5];
}

// A plan for that one category over `pages` listing pages. With 1 only page 1 is fetched; with 2
// the run reaches page 2, which the "second page unknown" scenario answers badly.
collect::CollectPlan OneCategory(int pages) {
    collect::CollectPlan plan;
    plan.categories = {Category().number};
    plan.pages = pages;
    return plan;
}

// The window's collect button on the plan, to its end: the end text it showed.
std::string WindowEndText(const collect::CollectPlan& plan) {
    // The toolkit holds the plan before the controller is built, so the click collects what the
    // plan names.
    MemoryToolkit toolkit;
    collect::SetPlan(toolkit, plan);
    collect::CollectController collector(toolkit);
    collector.OnCollectClicked();
    // Polls up to 5000 times at 2 ms, about ten seconds, until the collect button reads "1.采集"
    // again, which marks the collection as ended. If it never does, the loop just stops and
    // whatever was logged last is returned.
    for (int i = 0; i < 5000 && toolkit.Text("按钮_采集") != "1.采集"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stops the controller after the wait and before the progress log is read.
    collector.Shutdown(nullptr);
    // The end text is the last line of the collect progress log. An empty log gives an empty
    // string, which can never equal an expected text with " (ended)" appended.
    const std::vector<std::string> log = toolkit.ProgressLog(collect::Activity::Collect);
    return log.empty() ? std::string() : log.back();
}

// One way a collection can end, with what the window and the unattended run must each show for it.
struct Ending {
    const char* name;
    std::function<void(Simulator&)> scenario;
    int pages; // 0: nothing chosen
    // The window shows it with " (ended)" appended. The unattended summary must open with it
    // unless nothing was chosen.
    std::string endText;
    std::string lastLine; // of the unattended run's summary
    int exitCode;
};

// No answer, an HTTP error and an unknown format all end the run as kDone with "nothing to apply".
// The login page alone gets its own summary line and kExpired. So only an expired login is told
// apart by exit code, while the end texts still tell every case apart.
TEST(CollectionEndings, EndTextSummaryAndExitCodeTellWhyNothingWasCollected) {
    const Ending endings[] = {
        {"nothing chosen", [](Simulator&) {}, 0, "未选择分类或关键词", "没有保存的采集计划：请先在窗口中采集一次",
         autorun::kNoPlan},
        {"network", [](Simulator& sim) { sim.AnswerWith(kListingPath, Simulator::NoAnswer()); }, 1,
         "采集失败：第 1 页没有得到答复", "结束：没有要申请的商品", autorun::kDone},
        {"http error", [](Simulator& sim) { sim.AnswerWith(kListingPath, Simulator::StatusAnswer(503)); }, 1,
         "采集失败：第 1 页没有得到答复", "结束：没有要申请的商品", autorun::kDone},
        {"login page", [](Simulator& sim) { sim.AnswerWith(kListingPath, Simulator::LoginPageAnswer()); }, 1,
         "采集失败：登录已失效", "结束：登录已失效", autorun::kExpired},
        {"unknown format", [](Simulator& sim) { sim.AnswerWith(kListingPath, Simulator::UnparseableListing()); }, 1,
         "采集失败：第 1 页的格式无法识别", "结束：没有要申请的商品", autorun::kDone},
        {"no trials", [](Simulator& sim) { sim.SetPages(0); }, 1, "采集完成：没有试用品", "结束：没有要申请的商品",
         autorun::kDone},
        {"second page unknown",
         [](Simulator& sim) {
             // Page 2 gets an unparseable listing and every other page a normal GBK JSON body for
             // page 1. With four items per page, the end text reports the 4 items from page 1
             // alongside the page-2 failure.
             sim.SetRoute(kListingPath, [&sim](const RecordedRequest& request) {
                 return request.target.find("page=2") != std::string::npos
                            ? Simulator::UnparseableListing()
                            : LoopbackServer::Make(200, sim.CategoryPageBody(Category().categoryId, 1),
                                                   {"Content-Type: application/json;charset=GBK"});
             });
         },
         2, "采集完成：共 4 件；第 2 页的格式无法识别", "结束：勾选的商品都已申请", autorun::kDone},
    };
    // Each ending gets a fresh simulator, history folder and store, so no collected rows or run
    // endings carry over between cases.
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        Simulator sim;
        sim.ExportEnvironment();
        // Four items per page is where the "共 4 件" in the second-page case comes from.
        sim.SetItemsPerPage(4);
        ending.scenario(sim);
        // A page count of 0 leaves a default plan, which both the window and the run treat as
        // nothing chosen.
        const collect::CollectPlan plan = ending.pages > 0 ? OneCategory(ending.pages) : collect::CollectPlan{};

        EXPECT_EQ(WindowEndText(plan), ending.endText + " (ended)");

        // The shared cookie store outlives each loop pass, so it is emptied and the session cookie
        // set again. Every run then starts with the same login regardless of the ending before it.
        http::CookieStore::Shared().Clear();
        session::SessionCookies.Set("sess=1");
        // As a remembered login restores it: the store sends it to the platform too.
        ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(sim.Url("/"), "sess=1; Path=/"));
        testing_support::TempFolder folder;
        history::HistoryStore store;
        ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
        autorun::AutoRun run(&store);
        const autorun::AutoReport report = run.Run({plan, {}});
        EXPECT_EQ(report.exitCode, ending.exitCode);
        ASSERT_FALSE(report.lines.empty());
        // With nothing chosen the run has no plan to collect, so only its last line and kNoPlan
        // are checked.
        if (ending.pages > 0) {
            EXPECT_EQ(report.lines.front(), ending.endText);
        }
        EXPECT_EQ(report.lines.back(), ending.lastLine);
    }
}

// Three items per page, and every application answered by the login page. All three are ticked,
// the run ends as kExpired with "登录已失效", and the history file records one run ending, "last_row
// 3".
TEST(CollectionEndings, AnUnattendedRunWhoseApplicationsAllMeetTheLoginPageEndsAsExpired) {
    Simulator sim;
    sim.ExportEnvironment();
    sim.SetItemsPerPage(3);
    sim.AnswerWith("/json/apply.do", Simulator::LoginPageAnswer());
    http::CookieStore::Shared().Clear();
    session::SessionCookies.Set("sess=1");
    // As a remembered login restores it: the store sends it to the platform too.
    ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(sim.Url("/"), "sess=1; Path=/"));
    testing_support::TempFolder folder;
    history::HistoryStore store;
    ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
    autorun::AutoRun run(&store);
    const autorun::AutoReport report = run.Run({OneCategory(1), {}});
    EXPECT_EQ(report.exitCode, autorun::kExpired);
    EXPECT_EQ(report.ticked, 3);
    EXPECT_EQ(report.lines.back(), "登录已失效");
    EXPECT_EQ(history_testing::RunEndings(store.FilePath()), std::vector<std::string>{"last_row 3"});

    // One clear answer among them: the run ended as usual.
    // (Items with an odd id take the short path, a GET; the others post.)
    sim.SetRoute("/json/apply.do", [](const RecordedRequest& request) {
        // GET applications get a clear failure answer and posted ones the login page. Since at
        // least one answer was clear, the second run on the same store ends as kDone, not
        // kExpired.
        const std::string failed = Simulator::ApplyAnswerBody(testing_support::ApplyAnswer::Failure);
        return request.method == "GET" ? LoopbackServer::Make(200, "jsonp819(" + failed + ")")
                                       : Simulator::LoginPageAnswer();
    });
    const autorun::AutoReport mixed = autorun::AutoRun(&store).Run({OneCategory(1), {}});
    EXPECT_EQ(mixed.exitCode, autorun::kDone);
    EXPECT_EQ(mixed.lines.back(), "结束：勾选的商品都已申请");
}

} // namespace
