// The requests of one application, checked byte for byte against the simulator's record.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/Apply.h"
#include "collect/Listing.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using testing_support::ItemPath;
using testing_support::MemoryToolkit;
using testing_support::RecordedRequest;
using testing_support::Simulator;

// Header lines as sent, without those HTTP/1.1 itself needs.
std::vector<std::string> BlockLines(const RecordedRequest& request) {
    std::vector<std::string> lines;
    for (const auto& line : request.headerLines) {
        // Prefixes are matched case-sensitively, and the remaining lines keep their sent order so
        // they can be compared whole with DefaultLines.
        if (line.rfind("Host:", 0) != 0 && line.rfind("User-Agent:", 0) != 0 && line.rfind("Content-Length:", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> DefaultLines(const Simulator& sim, const std::string& target, const std::string& cookie = {}) {
    // The expected block, in order; Referer is the simulator's full URL for the same target the
    // request went to.
    std::vector<std::string> lines = {"Accept: */*", "Referer: " + sim.Url(target), "Accept-Language: zh-cn",
                                      "Content-Type: application/x-www-form-urlencoded"};
    // With no cookie given, no Cookie line is expected at all, as for the item page and the detail
    // lookup.
    if (!cookie.empty()) {
        lines.push_back("Cookie: " + cookie);
    }
    return lines;
}

// Every test gets a fresh simulator and shared cookie store, with the session text and token set
// anew, so a cookie such as step=2 from one test never reaches the next.
class ApplySequence : public ::testing::Test {
protected:
    void SetUp() override {
        sim.ExportEnvironment();
        http::CookieStore::Shared().Clear();
        session::SessionCookies.Set("sess=1");
        session::RequestToken.Set("tok9");
    }

    // A row for item `index` of category 6, page 1 (odd ids take the short path by default).
    int AddItemRow(int index) {
        const auto item = sim.CategoryItem(6, 1, index);
        MemoryToolkit::Row row;
        row.ticked = true;
        row.cells[collect::kColUrl] = "http:" + item.detailUrl;
        row.cells[collect::kColId] = std::to_string(item.id);
        toolkit.AddRow(collect::kItemList, row);
        // The index of the row just added, which ApplyForItem takes; only the link and id cells
        // are filled, the two that the requests use.
        return toolkit.RowCount(collect::kItemList) - 1;
    }

    Simulator sim;
    MemoryToolkit toolkit;
};

TEST_F(ApplySequence, ShortPathFetchesAddressThenAppliesByQueryString) {
    const int row = AddItemRow(0);
    const long long id = sim.CategoryItem(6, 1, 0).id;
    sim.SetItemPath(id, ItemPath::Short);
    sim.SetAddressId("5551");

    const std::string answer = apply::ApplyForItem(toolkit, row);

    const auto requests = sim.Requests();
    // Item page, address lookup, then the apply sent as a GET with everything in its query string.
    ASSERT_EQ(requests.size(), 3u);
    const std::string page = "/item/" + std::to_string(id) + ".htm";
    EXPECT_EQ(requests[0].requestLine, "GET " + page + " HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[0]), DefaultLines(sim, page));

    EXPECT_EQ(requests[1].requestLine, "GET /json/ajaxGetUserAddress.htm HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[1]), DefaultLines(sim, "/json/ajaxGetUserAddress.htm", "sess=1"));

    const std::string ids = std::to_string(id);
    // Dots and the query's question mark are escaped; _ksTS is any 13 digits followed by _818, and
    // the item id appears twice, as id and item_id.
    const std::regex target("/json/apply\\.do\\?id=" + ids + "&nqa=true&ua=&_input_charset=utf-8&item_id=" + ids +
                            "&pageId=0&moduleId=0&from=&token=tok9&addressId=5551&_ksTS=[0-9]{13}"
                            "_818&callback=jsonp819");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_TRUE(std::regex_match(requests[2].target, target)) << requests[2].target;
    EXPECT_EQ(BlockLines(requests[2]), DefaultLines(sim, requests[2].target));
    // The answer is the raw JSONP text, callback wrapper included.
    EXPECT_NE(answer.find("jsonp819("), std::string::npos);
    EXPECT_NE(answer.find("\"isSuccess\":true"), std::string::npos);
}

TEST_F(ApplySequence, QuestionPathLooksUpAnswerThenPreAppliesAndApplies) {
    const int row = AddItemRow(1);
    const long long id = sim.CategoryItem(6, 1, 1).id;
    sim.SetItemPath(id, ItemPath::Question);
    sim.SetItemQuestion(id, {"颜色", "G77", "红 色"});
    sim.SetExtraHeaders("/json/pre_apply.do", {"Set-Cookie: step=2; Path=/"});

    apply::ApplyForItem(toolkit, row);

    const auto requests = sim.Requests();
    // Item page, detail lookup for goods id G77, pre-apply POST, address lookup, then the apply
    // POST.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].requestLine, "GET /cache/wdetail/5.0/?id=G77 HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[1]), DefaultLines(sim, "/cache/wdetail/5.0/?id=G77"));

    // The question and its answer travel doubly percent-encoded (UTF-8 bytes, then "%" as "%25").
    const std::string q = "%25E9%25A2%259C%25E8%2589%25B2";
    const std::string a = "%25E7%25BA%25A2%2520%25E8%2589%25B2";
    const std::string ids = std::to_string(id);
    EXPECT_EQ(requests[2].requestLine, "POST /json/pre_apply.do HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[2]), DefaultLines(sim, "/json/pre_apply.do", "sess=1"));
    EXPECT_TRUE(std::regex_match(requests[2].body, std::regex("rand=[0-9]{13}&_tb_token_=tok9&q=" + q + "&a=" + a +
                                                              "&itemId=" + ids + "&_input_charset=utf-8")))
        << requests[2].body;

    // The pre-apply's cookie reaches the later requests through the session text.
    EXPECT_EQ(requests[3].requestLine, "GET /json/ajaxGetUserAddress.htm HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[3]), DefaultLines(sim, "/json/ajaxGetUserAddress.htm", "step=2; sess=1"));

    EXPECT_EQ(requests[4].requestLine, "POST /json/apply.do HTTP/1.1");
    EXPECT_EQ(BlockLines(requests[4]), DefaultLines(sim, "/json/apply.do", "step=2; sess=1"));
    EXPECT_TRUE(std::regex_match(requests[4].body,
                                 std::regex("rand=[0-9]{13}&_tb_token_=tok9&q=" + q + "&a=" + a + "&itemId=" + ids +
                                            "&&_input_charset=utf-8&addressId=300100"
                                            "&from=matrixtry&pageId=0&moduleId=0")))
        << requests[4].body;
    // The pre-apply's Set-Cookie is put in front of the existing session text, which is where the
    // Cookie lines of requests 3 and 4 came from.
    EXPECT_EQ(session::SessionCookies.Get(), "step=2; sess=1");
}

TEST_F(ApplySequence, ReportQuestionIsAnsweredWithoutDetailLookup) {
    const int row = AddItemRow(1);
    const long long id = sim.CategoryItem(6, 1, 1).id;
    sim.SetItemPath(id, ItemPath::Question);
    sim.SetItemQuestion(id, {"申请成功后需提交什么？", "G1", "ignored"});

    apply::ApplyForItem(toolkit, row);

    // A question about what must be submitted gets the fixed answer 试用报告, so the given answer
    // "ignored" and goods id G1 are never used and no detail lookup is made.
    EXPECT_TRUE(sim.RequestsTo("/cache/wdetail/5.0/").empty());
    const auto pre = sim.RequestsTo("/json/pre_apply.do");
    ASSERT_EQ(pre.size(), 1u);
    // 试用报告 in UTF-8, encoded twice.
    EXPECT_NE(pre[0].body.find("&a=%25E8%25AF%2595%25E7%2594%25A8%25E6%258A%25A5%25E5%2591%258A&"), std::string::npos)
        << pre[0].body;
}

TEST_F(ApplySequence, FailedItemPageFlowsOnThroughQuestionPathWithEmptyValues) {
    MemoryToolkit::Row row;
    row.cells[collect::kColUrl] = "http://127.0.0.1:1/item/1.htm"; // nothing listens on port 1
    row.cells[collect::kColId] = "42";
    toolkit.AddRow(collect::kItemList, row);

    apply::ApplyForItem(toolkit, 0);

    const auto requests = sim.Requests();
    // Nothing listens on port 1, so the item page never reaches the simulator; the run carries on
    // along the question path with an empty goods id, question and answer, leaving four recorded
    // requests.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/cache/wdetail/5.0/?id=");
    EXPECT_TRUE(std::regex_match(requests[1].body,
                                 std::regex("rand=[0-9]{13}&_tb_token_=tok9&q=&a=&itemId=42&_input_charset=utf-8")));
    EXPECT_EQ(requests[2].target, "/json/ajaxGetUserAddress.htm");
    EXPECT_EQ(requests[3].target, "/json/apply.do");
}

TEST_F(ApplySequence, LocationAnywhereInHeaderBlockChoosesShortPath) {
    struct Case {
        std::string headerLine;
        bool shortPath;
    };
    // The test is a case-sensitive search for "Location" anywhere in the header block, not a
    // header-name match, so the second case counts and the lower-case one does not.
    const std::vector<Case> cases = {
        {"Location: /elsewhere", true},
        {"X-Location-Hint: 1", true}, // part of another header's name still counts
        {"location: /elsewhere", false},
        {"X-Other: 1", false},
    };
    const int row = AddItemRow(0);
    const long long id = sim.CategoryItem(6, 1, 0).id;
    for (const auto& c : cases) {
        sim.ClearRequests();
        // The route is replaced on each pass; the lambda holds c by reference, which is used only
        // during this pass's ApplyForItem.
        sim.SetRoute("/item/" + std::to_string(id) + ".htm", [&](const RecordedRequest&) {
            return testing_support::LoopbackServer::Make(200, "<html></html>", {c.headerLine});
        });
        apply::ApplyForItem(toolkit, row);
        // Only the question path sends a pre-apply, so an empty list means the short path was
        // taken.
        EXPECT_EQ(sim.RequestsTo("/json/pre_apply.do").empty(), c.shortPath) << c.headerLine;
    }
}

TEST_F(ApplySequence, GoodsLinkWithoutAmpersandGivesEmptyGoodsId) {
    const int row = AddItemRow(1);
    const long long id = sim.CategoryItem(6, 1, 1).id;
    sim.SetRoute("/item/" + std::to_string(id) + ".htm", [](const RecordedRequest&) {
        // Upper-case tags, and a goods link whose id is not followed by &.
        return testing_support::LoopbackServer::Make(
            200, "<DIV CLASS=\"question\"><a HREF=\"http://x/item.htm?id=99\"><EM>尺码</EM></a></div>");
    });

    apply::ApplyForItem(toolkit, row);

    const auto detail = sim.RequestsTo("/cache/wdetail/5.0/");
    ASSERT_EQ(detail.size(), 1u);
    // With no & after id=99, the goods id comes out empty rather than 99.
    EXPECT_EQ(detail[0].target, "/cache/wdetail/5.0/?id=");
    // The question was still cut (case-insensitive tags) and sent: 尺码 in UTF-8, encoded twice.
    const auto pre = sim.RequestsTo("/json/pre_apply.do");
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_NE(pre[0].body.find("&q=%25E5%25B0%25BA%25E7%25A0%2581&a=&"), std::string::npos) << pre[0].body;
}

// A token handed over as the platform gave it may hold a line break: the form bodies carry it as it
// is, and the one request that would put it into a header line (the short path's address, which is
// its Referer) is refused before it is sent; the other requests go as usual.
TEST_F(ApplySequence, ATokenWithALineBreakReachesNoHeaderLine) {
    const std::string token = "tok\r\nX-Injected: 1";
    // The injected text would become a header line of its own if it reached a header block
    // unescaped.
    session::RequestToken.Set(token);

    const int shortRow = AddItemRow(0);
    sim.SetItemPath(sim.CategoryItem(6, 1, 0).id, ItemPath::Short);
    // The short path sends the item page and the address lookup, then refuses the apply whose
    // target would also be the Referer; the empty answer marks that refusal.
    EXPECT_EQ(apply::ApplyForItem(toolkit, shortRow), "");
    auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/json/ajaxGetUserAddress.htm");
    EXPECT_TRUE(sim.RequestsTo("/json/apply.do").empty());

    sim.ClearRequests();
    const int questionRow = AddItemRow(1);
    sim.SetItemPath(sim.CategoryItem(6, 1, 1).id, ItemPath::Question);
    apply::ApplyForItem(toolkit, questionRow);
    requests = sim.Requests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        // Only the header part, up to the blank line, is checked; the body is meant to carry the
        // token.
        const std::string head = request.raw.substr(0, request.raw.find("\r\n\r\n"));
        EXPECT_EQ(head.find("X-Injected"), std::string::npos) << request.requestLine;
    }
    for (const std::string path : {"/json/pre_apply.do", "/json/apply.do"}) {
        const auto sent = sim.RequestsTo(path);
        ASSERT_EQ(sent.size(), 1u);
        // The form bodies hold the token byte for byte, line break included.
        EXPECT_NE(sent[0].body.find("&_tb_token_=" + token + "&"), std::string::npos) << sent[0].body;
    }
}

TEST(DoubleUrlEncode, EscapesEveryByteThenThePercentSigns) {
    // Each byte becomes %XX in upper-case hex and then each % becomes %25: a is 0x61, so %61, then
    // %2561.
    EXPECT_EQ(apply::DoubleUrlEncode("ab"), "%2561%2562");
    EXPECT_EQ(apply::DoubleUrlEncode("中"), "%25E4%25B8%25AD");
    // Empty input gives empty output, not a lone marker.
    EXPECT_EQ(apply::DoubleUrlEncode(""), "");
}

} // namespace
