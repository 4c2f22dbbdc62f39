// The whole road of an item through the real windows against the simulated platform: login in the
// embedded browser, capture, token, collection, ticks in the list, the apply run, and every
// request the program sent on the way, byte for byte.

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AppTesting.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/Listing.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/Simulator.h"

namespace {

using collect::kItemList;
using testing_support::ItemQuestion;
using testing_support::RecordedRequest;
using testing_support::Simulator;
using testing_support::TopLevel;
using testing_support::UrlRecorder;
using testing_support::WaitUntil;

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// Exactly as long as the 13-digit millisecond timestamp it stands for, so lengths still add up.
constexpr const char* kTs = "{timestamp13}";

// Timestamps differ on every run: each run of exactly 13 digits becomes kTs.
std::string Masked(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end - i == 13) {
            out += kTs;
        } else {
            out.append(text, i, end == i ? 1 : end - i);
        }
        i = end == i ? i + 1 : end;
    }
    return out;
}

// UTF-8 bytes each as %XX, and then each "%" escaped once more.
std::string DoublyEncoded(std::u8string_view utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char8_t c : utf8) {
        out += "%25";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

// One request as the platform received it: request line, header lines, body.
struct Sent {
    std::string requestLine;
    std::vector<std::string> lines;
    std::string body;
};

Sent Received(const RecordedRequest& request) {
    Sent sent{Masked(request.requestLine), {}, Masked(request.body)};
    for (const std::string& line : request.headerLines) {
        sent.lines.push_back(Masked(line));
    }
    return sent;
}

// The requests of a run as the engine must send them to one host.
class Expected {
public:
    explicit Expected(std::string host) : host_(std::move(host)) {}

    // `cookies` is the Cookie line's text: the session's for the requests given it, the shared
    // store's for the others; empty: no Cookie line.
    void Get(const std::string& target, const std::string& cookies) { Add("GET", target, cookies, ""); }
    void Post(const std::string& target, const std::string& cookies, const std::string& body) {
        Add("POST", target, cookies, body);
    }
    // The token request: its own Referer, and its own Host line is the request's only one.
    void Token(const std::string& cookies) {
        const std::string target = std::string("/json/token.htm?t=") + kTs;
        requests_.push_back({"GET " + target + " HTTP/1.1",
                             {"Host: " + host_, "User-Agent: " + std::string(kAgent),
                              "Referer: http://" + host_ + "/crossdomain.htm", "Accept: */*", "Accept-Language: zh-cn",
                              "Content-Type: application/x-www-form-urlencoded", "Cookie: " + cookies},
                             ""});
    }

    const std::vector<Sent>& Requests() const { return requests_; }

private:
    void Add(const std::string& method, const std::string& target, const std::string& cookies,
             const std::string& body) {
        Sent sent{method + " " + target + " HTTP/1.1",
                  {"Host: " + host_, "User-Agent: " + std::string(kAgent), "Accept: */*",
                   "Referer: http://" + host_ + target, "Accept-Language: zh-cn",
                   "Content-Type: application/x-www-form-urlencoded"},
                  body};
        if (!cookies.empty()) {
            sent.lines.push_back("Cookie: " + cookies);
        }
        if (method == "POST") {
            sent.lines.push_back("Content-Length: " + std::to_string(body.size()));
        }
        requests_.push_back(std::move(sent));
    }

    std::string host_;
    std::vector<Sent> requests_;
};

std::vector<std::string> RequestLines(const std::vector<Sent>& requests) {
    std::vector<std::string> lines;
    for (const Sent& sent : requests) {
        lines.push_back(sent.requestLine);
    }
    return lines;
}

// The program's own requests: the browser's carry another agent.
std::vector<RecordedRequest> ProgramRequests(const Simulator& platform) {
    std::vector<RecordedRequest> own;
    for (const RecordedRequest& request : platform.Requests()) {
        if (request.Header("User-Agent") == kAgent) {
            own.push_back(request);
        }
    }
    return own;
}

// Where a click ticks or unticks the row.
QPoint TickBox(app::ItemListView* view, int row) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(view->model()->index(row, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
}

// Ends a request that the program failed to give up, so that a hang shows as a failure.
class Watchdog {
public:
    Watchdog(Simulator& platform, std::chrono::seconds limit)
        : thread_([this, &platform, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  fired = true;
                  platform.Release();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::atomic<bool> fired{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CloseAllWindows();
        platform.ExportEnvironment();
    }

    void TearDown() override {
        testing_support::CloseAllWindows();
        // Back to closed ports, as every other test expects.
        testing_support::PointHostsAtClosedPorts();
    }

    void Click(const char* name) { QTest::mouseClick(Kit().Find(name), Qt::LeftButton); }
    app::QtToolkit& Kit() { return main->Toolkit(); }

    // The main window as the capture opens it, without the browser, the list collected.
    void OpenMainAndCollect() {
        main = new app::MainWindow();
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->Open();
        Click("选择框_美容_面膜");
        Click("按钮_采集");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        ASSERT_EQ(Kit().RowCount(kItemList), 2);
    }

    // Two ticked rows, the run started and hanging in the first row's address request; the number
    // of the program's requests so far, 0 when the run did not get there.
    std::size_t StartRunHeldAtTheAddressRequest() {
        platform.SetItemsPerPage(2);
        platform.HoldPath("/json/ajaxGetUserAddress.htm");
        OpenMainAndCollect();
        Kit().SetTick(kItemList, 0, true);
        Kit().SetTick(kItemList, 1, true);
        Click("按钮_申请");
        if (!WaitUntil([&] { return !platform.RequestsTo("/json/ajaxGetUserAddress.htm").empty(); }, 20000)) {
            return 0;
        }
        return ProgramRequests(platform).size();
    }

    Simulator platform;
    QPointer<app::MainWindow> main;
};

TEST_F(EndToEnd, LoginCollectTickAndApplySendsEachRequestOfBothPathsAndMarksTheTickedRows) {
    const std::string host = platform.HostPort();
    auto item = [&](int index) { return platform.CategoryItem(6, 1, index); };
    const std::string id0 = std::to_string(item(0).id); // odd: short path
    const std::string id1 = std::to_string(item(1).id); // even: question answered from the goods' details
    const std::string id3 = std::to_string(item(3).id); // even: question with the fixed answer
    platform.SetItemsPerPage(4);
    platform.SetToken("simtoken42\r\n");
    platform.SetAddressId("4242");
    platform.SetItemQuestion(item(1).id, ItemQuestion{"品牌", "6" + id1, "森林牌"});
    platform.SetItemQuestion(item(3).id, ItemQuestion{"试用成功后需提交什么", "6" + id3, "详情里的答案"});
    // Answers to the session's requests change the session text; the others change the store.
    platform.SetExtraHeaders("/json/token.htm", {"Set-Cookie: tk=1; Path=/"});
    platform.SetExtraHeaders("/json/ajaxGetUserAddress.htm", {"Set-Cookie: tk=deleted; Path=/"});
    platform.SetExtraHeaders("/json/pre_apply.do", {"Set-Cookie: _tb_token_=pre2; Path=/; HttpOnly"});
    platform.SetExtraHeaders("/item/" + id0 + ".htm", {"Set-Cookie: seen=1; Path=/"});
    UrlRecorder recorder;

    // The browser: header cookies (one HttpOnly) and a script cookie.
    QPointer<app::LoginWindow> login = testing_support::OpenLoginWindow();
    ASSERT_TRUE(login);
    const std::string browserCookies = "_nk_=sim_shopper; cookie2=1f2e3d4c5b6a7988; _tb_token_=simtb7token; "
                                       "sim_js=from-script";
    ASSERT_TRUE(
        WaitUntil([&] { return http::CookieStore::Shared().CookieHeader(platform.Url("/")) == browserCookies; }, 20000))
        << http::CookieStore::Shared().CookieHeader(platform.Url("/"));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("按钮_取登陆Cookie")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return TopLevel(QStringLiteral("MainWindow")) != nullptr; }));
    main = qobject_cast<app::MainWindow*>(TopLevel(QStringLiteral("MainWindow")));
    ASSERT_TRUE(main);
    testing_support::RunDeferredDeletes();
    EXPECT_FALSE(login);
    EXPECT_EQ(session::RequestToken.Get(), "simtoken42");

    EXPECT_EQ(Kit().Text("编辑框_页数"), "1");
    Click("选择框_美容_面膜");
    Click("按钮_采集");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
    ASSERT_EQ(Kit().RowCount(kItemList), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColNumber), std::to_string(row + 1));
        EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColTitle), item(row).decodedTitle) << row;
    }
    app::ItemListView* list = main->List();
    ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 4; }));
    EXPECT_EQ(list->model()->index(2, 1).data().toString(), app::FromGbk(item(2).decodedTitle));

    // A click on a tick box selects no row, so the detail pane fetches no picture.
    const std::vector<int> ticked = {0, 1, 3};
    for (int row : ticked) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TickBox(list, row));
        ASSERT_EQ(Kit().Tick(kItemList, row), 1) << row;
    }
    EXPECT_EQ(Kit().Tick(kItemList, 2), 0);

    Click("按钮_申请");
    EXPECT_EQ(Kit().Text("按钮_申请"), "停止申请");
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }, 60000));
    EXPECT_TRUE(Kit().OpenBoxes().empty());
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Kit().CellText(kItemList, row, collect::kColResult), row == 2 ? "" : "申请成功") << row;
    }

    // The session as captured, then as each answer to a session request left it.
    const std::string& captured = browserCookies;
    const std::string afterToken = "tk=1; " + captured;
    // The first address answer deleted tk again; the pre-apply's cookie replaces the captured one.
    const std::string afterPreApply = "_tb_token_=pre2; _nk_=sim_shopper; cookie2=1f2e3d4c5b6a7988; sim_js=from-script";
    // The store: what the browser holds, and what the item page of row 0 set.
    const std::string store = browserCookies;
    const std::string storeAfterItem = browserCookies + "; seen=1";

    const std::string q1 = DoublyEncoded(u8"品牌");
    const std::string a1 = DoublyEncoded(u8"森林牌");
    const std::string q3 = DoublyEncoded(u8"试用成功后需提交什么");
    const std::string a3 = DoublyEncoded(u8"试用报告");
    const std::string rand = std::string("rand=") + kTs + "&_tb_token_=simtoken42";
    const std::string address = "/json/ajaxGetUserAddress.htm";

    Expected expected(host);
    expected.Token(captured);
    expected.Get("/json/ajax_get_item_list.htm?o_cat_id=6&page=1&tab=0", store);
    expected.Get("/item/" + id0 + ".htm", store);
    expected.Get(address, afterToken);
    expected.Get("/json/apply.do?id=" + id0 + "&nqa=true&ua=&_input_charset=utf-8&item_id=" + id0 +
                     "&pageId=0&moduleId=0&from=&token=simtoken42&addressId=4242&_ksTS=" + kTs +
                     "_818&callback=jsonp819",
                 storeAfterItem);

    expected.Get("/item/" + id1 + ".htm", storeAfterItem);
    expected.Get("/cache/wdetail/5.0/?id=6" + id1, storeAfterItem);
    expected.Post("/json/pre_apply.do", captured,
                  rand + "&q=" + q1 + "&a=" + a1 + "&itemId=" + id1 + "&_input_charset=utf-8");
    expected.Get(address, afterPreApply);
    expected.Post("/json/apply.do", afterPreApply,
                  rand + "&q=" + q1 + "&a=" + a1 + "&itemId=" + id1 +
                      "&&_input_charset=utf-8&addressId=4242&from=matrixtry&pageId=0&moduleId=0");

    expected.Get("/item/" + id3 + ".htm", storeAfterItem);
    expected.Post("/json/pre_apply.do", afterPreApply,
                  rand + "&q=" + q3 + "&a=" + a3 + "&itemId=" + id3 + "&_input_charset=utf-8");
    expected.Get(address, afterPreApply);
    expected.Post("/json/apply.do", afterPreApply,
                  rand + "&q=" + q3 + "&a=" + a3 + "&itemId=" + id3 +
                      "&&_input_charset=utf-8&addressId=4242&from=matrixtry&pageId=0&moduleId=0");

    const std::vector<RecordedRequest> recorded = ProgramRequests(platform);
    std::vector<Sent> actual;
    for (const RecordedRequest& request : recorded) {
        actual.push_back(Received(request));
        // The Referer is the request's own address, timestamp included.
        if (request.target.rfind("/json/token.htm", 0) != 0) {
            EXPECT_EQ(request.Header("Referer"), platform.Url(request.target));
        }
    }
    ASSERT_EQ(RequestLines(actual), RequestLines(expected.Requests()));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(actual[i].requestLine);
        EXPECT_EQ(actual[i].lines, expected.Requests()[i].lines);
        EXPECT_EQ(actual[i].body, expected.Requests()[i].body);
    }
    EXPECT_EQ(session::SessionCookies.Get(), afterPreApply);
    EXPECT_EQ(http::CookieStore::Shared().CookieHeader(platform.Url("/")), storeAfterItem);
}

TEST_F(EndToEnd, StopWhileTheAddressRequestHangsEndsTheRunWithoutAnotherRequestOrOutcome) {
    UrlRecorder recorder;
    const std::size_t sent = StartRunHeldAtTheAddressRequest();
    ASSERT_GT(sent, 0u);
    Click("按钮_申请");
    EXPECT_EQ(Kit().Text("按钮_申请"), "开始申请");

    // The held request ends now; a run that had not really stopped would go on with its next one.
    platform.Release();
    EXPECT_FALSE(WaitUntil([&] { return ProgramRequests(platform).size() > sent; }, 2000));
    EXPECT_EQ(Kit().CellText(kItemList, 0, collect::kColResult), "");
    EXPECT_EQ(Kit().CellText(kItemList, 1, collect::kColResult), "");
    EXPECT_EQ(Kit().Text("按钮_申请"), "开始申请");

    // Closing waits for the worker to be gone; it sent nothing more in the meantime.
    ASSERT_TRUE(testing_support::RunEventLoopUntilLastWindowCloses([this] { main->close(); }));
    EXPECT_EQ(ProgramRequests(platform).size(), sent);
}

TEST_F(EndToEnd, ClosingTheMainWindowWhileARequestHangsEndsTheRunAndTheEventLoop) {
    UrlRecorder recorder;
    const std::size_t sent = StartRunHeldAtTheAddressRequest();
    ASSERT_GT(sent, 0u);
    {
        Watchdog watchdog(platform, std::chrono::seconds(20));
        EXPECT_TRUE(testing_support::RunEventLoopUntilLastWindowCloses([this] { main->close(); }));
        EXPECT_FALSE(watchdog.fired) << "the held request had to be let go for the window to close";
    }
    EXPECT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(ProgramRequests(platform).size(), sent);
    testing_support::RunDeferredDeletes();
    EXPECT_FALSE(main);
}

} // namespace
