/*
 * Runs collect::CollectItems on the calling thread against a loopback HTTP server that plays the
 * listing platform, with the in-memory toolkit holding the ticked boxes, edit boxes and item list.
 * SetUp points the code under test at the server through an environment variable. Each test ticks
 * boxes or types text, collects, then checks the request targets the server recorded and the rows
 * that were appended. Answers come from the function given to Respond when one is set; otherwise
 * each page answers one item titled with its own query string, so each row names the request that
 * filled it. A process-events hook lets a test change the form between rows while a run is going.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ListingAnswers.h"
#include "collect/CategoryTable.h"
#include "collect/Collect.h"
#include "collect/Listing.h"
#include "http/CancelToken.h"
#include "session/Globals.h"
#include "support/LoopbackServer.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::CollectItems;
using collect::kItemList;
using testing_support::FakeItem;
using testing_support::ListingText;
using testing_support::LoopbackServer;
using testing_support::MemoryToolkit;
using testing_support::RawResponse;
using testing_support::RecordedRequest;

// Path and '?' shared by category and keyword requests, so a target's query is everything after
// this prefix.
const std::string kListing = "/json/ajax_get_item_list.htm?";

// The exact target category mode sends, for example CategoryTarget(6, 2) gives
// "/json/ajax_get_item_list.htm?o_cat_id=6&page=2&tab=0".
std::string CategoryTarget(int id, int page) {
    return kListing + "o_cat_id=" + std::to_string(id) + "&page=" + std::to_string(page) + "&tab=0";
}

// A listing platform on 127.0.0.1: by default every page answers one item titled with the query
// that asked for it, so the rows show which request filled them.
class CollectTest : public testing::Test {
protected:
    void SetUp() override {
        // The server calls Answer for each request it receives, on its own thread rather than the
        // test's; that is why respond_ is guarded by mutex_.
        server_ = std::make_unique<LoopbackServer>([this](const RecordedRequest& request) { return Answer(request); });
        // Overwrite is set so each test's port replaces the last one; TearDown removes the
        // variable again.
        setenv("QUORVANE_TRIAL_HOST", server_->HostPort().c_str(), 1);
    }

    void TearDown() override {
        server_->Stop();
        unsetenv("QUORVANE_TRIAL_HOST");
    }

    // Replaces the answer under the mutex, because Answer may be reading it from the server's
    // thread at the same moment.
    void Respond(std::function<RawResponse(const std::string& target)> respond) {
        std::lock_guard<std::mutex> lock(mutex_);
        respond_ = std::move(respond);
    }

    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : server_->Requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }

    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (const auto& row : toolkit_.Rows(kItemList)) {
            titles.push_back(row.cells[collect::kColTitle]);
        }
        return titles;
    }

    // Text after the first '?': "o_cat_id=6&page=1&tab=0" for CategoryTarget(6, 1). With no '?',
    // npos + 1 wraps to 0 and the whole target is returned.
    static std::string Query(const std::string& target) { return target.substr(target.find('?') + 1); }

    MemoryToolkit toolkit_;
    std::unique_ptr<LoopbackServer> server_;

private:
    RawResponse Answer(const RecordedRequest& request) {
        // The function is copied under the lock and called outside it, so a slow answer never
        // blocks a test calling Respond.
        std::function<RawResponse(const std::string&)> respond;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            respond = respond_;
        }
        if (respond) {
            return respond(request.target);
        }
        FakeItem item;
        item.title = Query(request.target);
        // The default answer is labelled GBK, matching what the listing is read as.
        return LoopbackServer::Make(200, ListingText({item}), {"Content-Type: text/html; charset=GBK"});
    }

    std::mutex mutex_;
    std::function<RawResponse(const std::string&)> respond_;
};

// Order follows the category table, not the order of ticking: the game box is ticked first, yet
// category 6 comes before 14011. Each entry is fetched for all its pages before the next entry
// starts, and the row numbers run 1 to 6 across both entries.
TEST_F(CollectTest, TickedEntriesAreFetchedInTableOrderEachForEveryPage) {
    toolkit_.SetTicked("选择框_其它_游戏试玩", true);
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "3");
    CollectItems(toolkit_);

    const std::vector<std::string> expected = {
        CategoryTarget(6, 1),     CategoryTarget(6, 2),     CategoryTarget(6, 3),
        CategoryTarget(14011, 1), CategoryTarget(14011, 2), CategoryTarget(14011, 3),
    };
    EXPECT_EQ(Targets(), expected);
    for (const auto& request : server_->Requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.empty());
    }
    const auto rows = toolkit_.Rows(kItemList);
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].cells[collect::kColNumber], std::to_string(i + 1));
        EXPECT_EQ(rows[i].cells[collect::kColTitle], Query(expected[i]));
    }
}

TEST_F(CollectTest, ASingleTickedEntryFetchesItsOwnIdOnly) {
    // Pairs of a 1-based entry number in the category table and the id its box fetches; number − 1
    // indexes the table.
    const std::pair<int, int> cases[] = {{1, 1}, {23, 9011}, {45, 300}, {85, 200}, {111, 14011}};
    for (const auto& [number, id] : cases) {
        SCOPED_TRACE(number);
        // A fresh toolkit ticks only this case's box, and clearing the server's record leaves only
        // this case's requests to compare.
        MemoryToolkit toolkit;
        toolkit.SetTicked(collect::CategoryTable()[number - 1].box, true);
        server_->ClearRequests();
        CollectItems(toolkit);
        EXPECT_EQ(Targets(), std::vector<std::string>{CategoryTarget(id, 1)});
    }
}

TEST_F(CollectTest, PageCountIsTheEditBoxsLeadingNumber) {
    // Only a leading number counts: "10" gives pages 1 to 10 of category 2, while "0", an empty
    // box and "x3" all give 0 pages and no request.
    const std::pair<const char*, int> cases[] = {{"10", 10}, {"2", 2}, {"0", 0}, {"", 0}, {"x3", 0}};
    for (const auto& [text, pages] : cases) {
        SCOPED_TRACE(text);
        MemoryToolkit toolkit;
        toolkit.SetTicked("选择框_美容_洁面", true);
        toolkit.SetText("编辑框_页数", text);
        server_->ClearRequests();
        CollectItems(toolkit);
        std::vector<std::string> expected;
        for (int page = 1; page <= pages; ++page) {
            expected.push_back(CategoryTarget(2, page));
        }
        EXPECT_EQ(Targets(), expected);
    }
}

// The keyword form puts tab, page, q, a 13-digit t and the charset in that order. The keyword is
// percent-encoded as UTF-8: space becomes %20, '/' becomes %2F and 中 becomes three bytes. The
// journal check shows the keyword box is the only box read, so the ticked category box is never
// consulted.
TEST_F(CollectTest, KeywordModeSearchesTheEncodedKeywordAndReadsNoCategory) {
    toolkit_.SetTicked("选择框_关键词", true);
    toolkit_.SetText("编辑框_关键词", "a b/中");
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "2");
    CollectItems(toolkit_);

    const auto targets = Targets();
    ASSERT_EQ(targets.size(), 2u);
    for (int page = 1; page <= 2; ++page) {
        const std::regex form("/json/ajax_get_item_list\\.htm\\?tab=0&page=" + std::to_string(page) +
                              "&q=a%20b%2F%E4%B8%AD&t=[0-9]{13}&_input_charset=utf-8");
        EXPECT_TRUE(std::regex_match(targets[page - 1], form)) << targets[page - 1];
    }
    for (const auto& line : toolkit_.Journal()) {
        if (line.starts_with("IsTicked")) {
            EXPECT_EQ(line, "IsTicked 选择框_关键词");
        }
    }
    // One item per page × 2 pages gives 2 rows.
    EXPECT_EQ(toolkit_.RowCount(kItemList), 2);
}

// With the page box never set, one page is asked, as in the single-entry cases, and q is sent even
// though it is empty.
TEST_F(CollectTest, EmptyKeywordIsStillSent) {
    toolkit_.SetTicked("选择框_关键词", true);
    CollectItems(toolkit_);
    const auto targets = Targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_NE(targets[0].find("&page=1&q=&t="), std::string::npos) << targets[0];
}

// The hook runs once, after page 1's row. Page 2 then sends "second", so the keyword is read again
// for each page. There are still 2 requests although the count became "1", so the page count is
// read once at the start.
TEST_F(CollectTest, KeywordIsReadPerPageAndPageCountOnce) {
    toolkit_.SetTicked("选择框_关键词", true);
    toolkit_.SetText("编辑框_关键词", "first");
    toolkit_.SetText("编辑框_页数", "2");
    bool changed = false;
    toolkit_.SetProcessEventsHook([&] {
        if (!changed) {
            changed = true;
            toolkit_.SetText("编辑框_关键词", "second");
            toolkit_.SetText("编辑框_页数", "1");
        }
    });
    CollectItems(toolkit_);
    const auto targets = Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_NE(targets[0].find("&q=first&"), std::string::npos);
    EXPECT_NE(targets[1].find("&q=second&"), std::string::npos);
}

// After the first row, category 6 keeps its original 2 pages. The newly ticked entry 14011 is
// picked up and uses the new count of 1, so boxes and the count are read afresh for each entry.
TEST_F(CollectTest, ChangesBetweenRowsCountFromTheNextEntry) {
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "2");
    bool changed = false;
    toolkit_.SetProcessEventsHook([&] {
        if (!changed) {
            changed = true;
            toolkit_.SetText("编辑框_页数", "1");
            toolkit_.SetTicked("选择框_其它_游戏试玩", true);
        }
    });
    CollectItems(toolkit_);
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{CategoryTarget(6, 1), CategoryTarget(6, 2), CategoryTarget(14011, 1)}));
}

// Ticking the select-all box directly together with a child asks the page category 58 first, then
// the ticked child 60.
TEST_F(CollectTest, SelectAllBoxFetchesThePageCategoryAndTickedChildrenToo) {
    toolkit_.SetTicked("选择框_美食_茶", true);
    toolkit_.SetTicked("选择框_美食_全部", true);
    CollectItems(toolkit_);
    EXPECT_EQ(Targets(), (std::vector<std::string>{CategoryTarget(58, 1), CategoryTarget(60, 1)}));

    // Through the box's handler the children are unticked first, so only the page category is asked.
    server_->ClearRequests();
    collect::OnSelectAllClicked(toolkit_, 3);
    CollectItems(toolkit_);
    EXPECT_EQ(Targets(), std::vector<std::string>{CategoryTarget(58, 1)});
}

TEST_F(CollectTest, NothingChosenFetchesNothing) {
    CollectItems(toolkit_);
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(toolkit_.RowCount(kItemList), 0);
}

// The width is 81 when the list ends with more than 14 rows and 78 otherwise. For example, 10 + 5
// = 15 gives 81 and 0 + 14 gives 78. The case 15 + 0 gives 81 with nothing collected, so the rule
// counts every row in the list, not only new ones.
TEST_F(CollectTest, StatusColumnWidensWhenMoreThanFourteenRowsRemain) {
    struct Case {
        int before;
        int collected;
        int width;
    };
    const Case cases[] = {{0, 15, 81}, {0, 14, 78}, {10, 5, 81}, {15, 0, 81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + "+" + std::to_string(c.collected));
        MemoryToolkit toolkit;
        for (int i = 0; i < c.before; ++i) {
            toolkit.AddRow(kItemList, {});
        }
        toolkit.SetTicked("选择框_美容_面膜", true);
        Respond([&](const std::string&) {
            return LoopbackServer::Make(200, ListingText(testing_support::NumberedItems(c.collected, "t")));
        });
        CollectItems(toolkit);
        EXPECT_EQ(toolkit.RowCount(kItemList), c.before + c.collected);
        EXPECT_EQ(toolkit.ColumnWidth(kItemList, collect::kColResult), c.width);
    }
}

// A 500 answer and an empty 200 answer each add no row and do not stop the run. Page 3's row is
// numbered 1, because numbers follow the rows actually in the list.
TEST_F(CollectTest, FailedPageAddsNoRowAndTheNextPageFollows) {
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "3");
    Respond([](const std::string& target) {
        if (target == CategoryTarget(6, 1)) {
            return LoopbackServer::Make(500, "<html>服务器错误</html>");
        }
        if (target == CategoryTarget(6, 2)) {
            return LoopbackServer::Make(200, "");
        }
        FakeItem item;
        item.title = "第三页";
        return LoopbackServer::Make(200, ListingText({item}));
    });
    CollectItems(toolkit_);
    EXPECT_EQ(Targets().size(), 3u);
    EXPECT_EQ(Titles(), std::vector<std::string>{"第三页"});
    EXPECT_EQ(toolkit_.CellText(kItemList, 0, collect::kColNumber), "1");
}

// A second run appends rather than replaces, even for the same items, and numbering goes on to 3
// and 4.
TEST_F(CollectTest, SecondRunAppendsTheSameItemsNumberedOn) {
    toolkit_.SetTicked("选择框_美容_面膜", true);
    Respond([](const std::string&) {
        return LoopbackServer::Make(200, ListingText(testing_support::NumberedItems(2, "面膜")));
    });
    CollectItems(toolkit_);
    CollectItems(toolkit_);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"面膜1", "面膜2", "面膜1", "面膜2"}));
    EXPECT_EQ(toolkit_.CellText(kItemList, 3, collect::kColNumber), "4");
}

// The hook starts a second run after the outer run's first row, and the flag allows this only
// once. That nested run fetches pages 1 and 2 in full before the outer run fetches its page 2.
// This gives the target order 6/1, 6/1, 6/2, 6/2, and the rows follow the same order.
TEST_F(CollectTest, RunStartedBetweenRowsCompletesInsideTheFirst) {
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "2");
    bool nested = false;
    toolkit_.SetProcessEventsHook([&] {
        if (!nested) {
            nested = true;
            CollectItems(toolkit_);
        }
    });
    CollectItems(toolkit_);
    const std::vector<std::string> expected = {CategoryTarget(6, 1), CategoryTarget(6, 1), CategoryTarget(6, 2),
                                               CategoryTarget(6, 2)};
    EXPECT_EQ(Targets(), expected);
    EXPECT_EQ(Titles(), (std::vector<std::string>{Query(expected[0]), Query(expected[0]), Query(expected[2]),
                                                  Query(expected[2])}));
}

// Listing requests carry no session cookie, and a Set-Cookie in the answer leaves the session's
// cookies as they were. The final Set("") clears the process-wide value for the tests that follow.
TEST_F(CollectTest, ListingLeavesTheSessionCookiesAlone) {
    session::SessionCookies.Set("sid=session1");
    toolkit_.SetTicked("选择框_美容_面膜", true);
    Respond([](const std::string&) {
        return LoopbackServer::Make(200, ListingText({}), {"Set-Cookie: listing=1; Path=/"});
    });
    CollectItems(toolkit_);
    ASSERT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests()[0].Header("Cookie").find("sid=session1"), std::string::npos);
    EXPECT_EQ(session::SessionCookies.Get(), "sid=session1");
    session::SessionCookies.Set("");
}

TEST_F(CollectTest, APauseSeparatesListingPagesButDoesNotPrecedeTheFirst) {
    toolkit_.SetTicked("选择框_其它_游戏试玩", true);
    toolkit_.SetText("编辑框_页数", "3");
    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    // Times are taken on the server's thread when each request arrives, so they are guarded by a
    // mutex of their own.
    Respond([&](const std::string& target) {
        {
            std::lock_guard<std::mutex> lock(timesMutex);
            times.push_back(std::chrono::steady_clock::now());
        }
        FakeItem item;
        item.title = Query(target);
        return LoopbackServer::Make(200, ListingText({item}));
    });
    http::CancelToken cancel;
    collect::CollectHooks hooks;
    hooks.cancel = &cancel;
    hooks.pagePauseMs = 120;
    // The hooks form returns the number of rows appended: 3 pages × 1 item.
    EXPECT_EQ(collect::CollectItems(toolkit_, hooks), 3);
    std::lock_guard<std::mutex> lock(timesMutex);
    ASSERT_EQ(times.size(), 3u);
    // At least 120 ms lie between consecutive arrivals; the first request has no pause before it.
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(120));
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(120));
    // The requests themselves are those of a collection without a pause.
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{CategoryTarget(14011, 1), CategoryTarget(14011, 2), CategoryTarget(14011, 3)}));
}

// A pause of 600000 ms is ten minutes, so the run can end within the minute allowed only if the
// cancel reaches into the pause.
TEST_F(CollectTest, ACancelDuringAPagePauseEndsTheCollectionAtOnce) {
    toolkit_.SetTicked("选择框_其它_游戏试玩", true);
    toolkit_.SetText("编辑框_页数", "3");
    http::CancelToken cancel;
    collect::CollectHooks hooks;
    hooks.cancel = &cancel;
    hooks.pagePauseMs = 600000;
    int appended = -1;
    // appended is written on the run's thread and read only after join, which orders the write
    // before the reads.
    std::thread run([&] { appended = collect::CollectItems(toolkit_, hooks); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first row appears once page 1 has been handled, which is the point where the pause
    // before page 2 begins.
    while (toolkit_.RowCount(kItemList) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Ten minutes of pause ahead: only the cancel can end the run this soon.
    const auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    // The run reports only page 1's row and sends no second request.
    EXPECT_EQ(appended, 1);
    EXPECT_EQ(Targets().size(), 1u);
}

} // namespace
