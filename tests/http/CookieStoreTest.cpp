#include "http/CookieStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono;
using http::Cookie;
using http::CookieStore;

system_clock::time_point Start() {
    return sys_days(year(2024) / March / 1) + hours(12);
}

TEST(CookieStoreTest, PlainReadLeavesOutHttpOnlyCookies) {
    CookieStore store([] { return Start(); });
    store.SetFromHeader("http://www.taobao.com/", "sid=1; Path=/; HttpOnly");
    store.SetFromHeader("http://www.taobao.com/", "t=2; Path=/");

    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/", false), "t=2");
    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/", true), "sid=1; t=2");
}

TEST(CookieStoreTest, SecureCookiesGoOnlyOverHttps) {
    CookieStore store([] { return Start(); });
    store.SetFromHeader("https://login.taobao.com/", "s=1; Secure; Domain=taobao.com; Path=/");

    EXPECT_EQ(store.CookieHeader("http://try.taobao.com/"), "");
    EXPECT_EQ(store.CookieHeader("HTTPS://try.taobao.com/x"), "s=1");
}

TEST(CookieStoreTest, DomainOnAPublicSuffixIsRejected) {
    CookieStore store([] { return Start(); });
    EXPECT_FALSE(store.SetFromHeader("http://shop.example.co.uk/", "a=1; Domain=co.uk"));
    EXPECT_FALSE(store.SetFromHeader("http://shop.example.com.cn/", "b=1; Domain=.com.cn"));
    EXPECT_TRUE(store.SetFromHeader("http://shop.example.co.uk/", "c=1; Domain=example.co.uk"));
    EXPECT_EQ(store.CookieHeader("http://www.example.co.uk/"), "c=1");
    EXPECT_EQ(store.CookieHeader("http://other.co.uk/"), "");
}

TEST(CookieStoreTest, PublicSuffixDomainEqualToTheHostGivesAHostOnlyCookie) {
    CookieStore store([] { return Start(); });
    EXPECT_TRUE(store.SetFromHeader("http://github.io/", "a=1; Domain=github.io"));
    EXPECT_EQ(store.CookieHeader("http://github.io/"), "a=1");
    EXPECT_EQ(store.CookieHeader("http://someone.github.io/"), "");
}

TEST(CookieStoreTest, CookiesExpireByTheInjectedClock) {
    system_clock::time_point now = Start();
    CookieStore store([&now] { return now; });
    store.SetFromHeader("http://a.test.example.com/", "short=1; Max-Age=60");
    store.SetFromHeader("http://a.test.example.com/", "dated=2; Expires=Fri, 01 Mar 2024 13:00:00 GMT");
    store.SetFromHeader("http://a.test.example.com/", "session=3");

    now += seconds(59);
    EXPECT_EQ(store.CookieHeader("http://a.test.example.com/"), "short=1; dated=2; session=3");
    now += seconds(1);
    EXPECT_EQ(store.CookieHeader("http://a.test.example.com/"), "dated=2; session=3");
    now = Start() + hours(1);
    EXPECT_EQ(store.CookieHeader("http://a.test.example.com/"), "session=3");
    EXPECT_EQ(store.All().size(), 1u);
}

TEST(CookieStoreTest, ExpiryBeyondTheClockRangeIsClampedNotWrapped) {
    CookieStore store([] { return Start(); });
    store.SetFromHeader("http://a.example.com/", "far=1; Max-Age=99999999999999999999");
    store.SetFromHeader("http://a.example.com/", "late=2; Expires=Fri, 31 Dec 9999 23:59:59 GMT");
    store.SetFromHeader("http://a.example.com/", "early=3; Expires=Mon, 01 Jan 1601 00:00:00 GMT");
    EXPECT_EQ(store.CookieHeader("http://a.example.com/"), "far=1; late=2");
}

TEST(CookieStoreTest, ListenersHearChangesWithTheirSourceOutsideTheStoreLock) {
    CookieStore store([] { return Start(); });
    struct Heard {
        std::string name;
        bool removed;
        int source;
        bool storeReadable;
    };
    std::vector<Heard> heard;
    store.AddListener([&](const Cookie& c, bool removed, int source) {
        // Another thread must be able to read the store while the listener runs.
        std::packaged_task<std::size_t()> read([&store] { return store.All().size(); });
        auto result = read.get_future();
        std::thread reader(std::move(read));
        bool readable = result.wait_for(seconds(5)) == std::future_status::ready;
        readable ? reader.join() : reader.detach();
        heard.push_back({c.name, removed, source, readable});
    });

    store.SetFromHeader("http://www.taobao.com/", "a=1");
    Cookie fromBrowser;
    fromBrowser.name = "b";
    fromBrowser.value = "2";
    fromBrowser.domain = ".TaoBao.com";
    store.Upsert(fromBrowser, 7);
    store.SetFromHeader("http://www.taobao.com/", "a=gone; Max-Age=0");
    EXPECT_TRUE(store.Remove("b", "taobao.com", "/", 7));

    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].name, "a");
    EXPECT_FALSE(heard[0].removed);
    EXPECT_EQ(heard[0].source, 0);
    EXPECT_EQ(heard[1].name, "b");
    EXPECT_EQ(heard[1].source, 7);
    EXPECT_EQ(heard[2].name, "a");
    EXPECT_TRUE(heard[2].removed);
    EXPECT_TRUE(heard[3].removed);
    EXPECT_EQ(heard[3].source, 7);
    for (const Heard& h : heard)
        EXPECT_TRUE(h.storeReadable) << h.name;
}

TEST(CookieStoreTest, ListenerMayChangeTheStoreAndItsListeners) {
    CookieStore store([] { return Start(); });
    int calls = 0;
    int id = 0;
    id = store.AddListener([&](const Cookie& c, bool, int source) {
        ++calls;
        if (source == 0) {
            Cookie echo = c;
            echo.name = "echo";
            store.Upsert(echo, 1);
            store.RemoveListener(id);
        }
    });
    store.SetFromHeader("http://www.taobao.com/", "a=1");
    store.SetFromHeader("http://www.taobao.com/", "c=3");

    EXPECT_EQ(calls, 2); // a, then its own echo; removed before c arrived
    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/"), "a=1; echo=1; c=3");
}

TEST(CookieStoreTest, BrowserCookiesUseTheirAttributes) {
    CookieStore store([] { return Start(); });
    Cookie domainCookie;
    domainCookie.name = "cna";
    domainCookie.value = "x";
    domainCookie.domain = ".taobao.com";
    domainCookie.path = "/";
    domainCookie.httpOnly = true;
    store.Upsert(domainCookie, 3);
    Cookie nameless;
    nameless.value = "bare";
    nameless.domain = "try.taobao.com";
    nameless.path = "/item";
    store.Upsert(nameless, 3);

    EXPECT_EQ(store.CookieHeader("http://try.taobao.com/item/1.htm", true), "bare; cna=x");
    EXPECT_EQ(store.CookieHeader("http://try.taobao.com/item/1.htm", false), "bare");
    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/", true), "cna=x");
}

TEST(CookieStoreTest, ConcurrentWritersAndReadersKeepEveryCookie) {
    CookieStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                store.SetFromHeader("http://www.taobao.com/", "c" + std::to_string(t) + "_" + std::to_string(i) + "=1");
                store.CookieHeader("http://www.taobao.com/");
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(store.All().size(), 800u);
}

} // namespace
