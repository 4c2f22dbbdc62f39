/*
 * Checks the cookie jar through its public calls: cookies enter from Set-Cookie headers via
 * SetFromHeader or as ready Cookie records via Upsert, and leave as a request header from
 * CookieHeader, as lists from All and Under, or as calls to registered listeners. Each store takes
 * a clock function, so tests move a captured time_point to drive expiry instead of waiting. The
 * tables cover matching by host, path, scheme and public suffix, size bounds, control bytes,
 * eviction of the least recently used cookies per domain and per store, and concurrency. Each case
 * builds its own store, so no cookie carries over between cases.
 */
#include "http/CookieStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using http::Cookie;
using http::CookieStore;

// sys_days counts in UTC, so an Expires value of 13:00 GMT on the same day lies one hour after
// this instant.
system_clock::time_point Start() {
    return sys_days(year(2024) / March / 1) + hours(12);
}

// The second argument of CookieHeader decides whether HttpOnly cookies are included; with false
// only t is sent.
TEST(CookieStoreTest, PlainReadLeavesOutHttpOnlyCookies) {
    CookieStore store([] { return Start(); });
    store.SetFromHeader("http://www.taobao.com/", "sid=1; Path=/; HttpOnly");
    store.SetFromHeader("http://www.taobao.com/", "t=2; Path=/");

    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/", false), "t=2");
    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/", true), "sid=1; t=2");
}

// The cookies of a site and the names under it, with every attribute, whether a request to the
// site itself would carry them or not; none of another site, a look-alike or an expired one.
TEST(CookieStoreTest, UnderGivesTheCookiesOfTheSiteAndTheNamesUnderIt) {
    // `now` is captured by reference, so the later 20-second step reaches the store and ends g's
    // 10-second Max-Age.
    auto now = Start();
    CookieStore store([&] { return now; });
    const struct {
        const char* url;
        const char* header;
        bool under; // taobao.com's
    } cases[] = {
        {"http://taobao.com/", "a=1; Path=/", true},
        {"http://try.taobao.com/", "b=2; Domain=taobao.com; Path=/item", true},
        {"https://login.taobao.com/x/", "c=3; Secure; HttpOnly", true},
        {"http://img.alicdn.com/", "d=4", false},
        {"http://nottaobao.com/", "e=5", false},
        {"http://taobao.com.evil.example/", "f=6", false},
        {"http://www.taobao.com/", "g=7; Max-Age=10", false}, // expired by the time it is asked
        {"http://127.0.0.1/", "h=8", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.SetFromHeader(c.url, c.header)) << c.header;
    }
    now += seconds(20);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.under) {
            // Each header starts with its one-letter name, so `expected` lists a, b and c in the
            // order they were set, the order Under must return.
            expected.push_back(std::string(c.header).substr(0, 1));
        }
    }
    std::vector<std::string> kept;
    for (const Cookie& cookie : store.Under("http://taobao.com")) {
        kept.push_back(cookie.name);
        if (cookie.name == "c") {
            // c came from a subdomain without a Domain attribute and is Secure, so a plain request
            // to the site would not carry it, yet Under still lists it.
            EXPECT_TRUE(cookie.secure && cookie.httpOnly && cookie.hostOnly) << "kept with its attributes";
        }
    }
    EXPECT_EQ(kept, expected);
    // Under reads its argument like a request address, so the host's case, the port and the path
    // change nothing and the same three come back.
    EXPECT_EQ(store.Under("http://TaoBao.com:80/path").size(), 3u) << "the host is read as a request's";
    ASSERT_EQ(store.Under("http://127.0.0.1").size(), 1u);
    EXPECT_EQ(store.Under("http://127.0.0.1")[0].name, "h");
    // The text "0.1" ends the IP address, but no domain matching applies to an address host.
    EXPECT_TRUE(store.Under("http://0.1").empty()) << "no name lies under an address";
}

// An http request gets nothing from a Secure cookie; the scheme compares without case, so
// upper-case HTTPS still counts as secure.
TEST(CookieStoreTest, SecureCookiesGoOnlyOverHttps) {
    CookieStore store([] { return Start(); });
    store.SetFromHeader("https://login.taobao.com/", "s=1; Secure; Domain=taobao.com; Path=/");

    EXPECT_EQ(store.CookieHeader("http://try.taobao.com/"), "");
    EXPECT_EQ(store.CookieHeader("HTTPS://try.taobao.com/x"), "s=1");
}

// A Domain attribute naming a public suffix refuses the whole cookie, with or without a leading
// dot; a registrable domain under it is accepted, matches its own subdomains and not a sibling
// under the same suffix.
TEST(CookieStoreTest, DomainOnAPublicSuffixIsRejected) {
    CookieStore store([] { return Start(); });
    EXPECT_FALSE(store.SetFromHeader("http://shop.example.co.uk/", "a=1; Domain=co.uk"));
    EXPECT_FALSE(store.SetFromHeader("http://shop.example.com.cn/", "b=1; Domain=.com.cn"));
    EXPECT_TRUE(store.SetFromHeader("http://shop.example.co.uk/", "c=1; Domain=example.co.uk"));
    EXPECT_EQ(store.CookieHeader("http://www.example.co.uk/"), "c=1");
    EXPECT_EQ(store.CookieHeader("http://other.co.uk/"), "");
}

// When Domain equals the host itself, even a public suffix, the cookie is kept host-only: the host
// gets it, a subdomain does not.
TEST(CookieStoreTest, PublicSuffixDomainEqualToTheHostGivesAHostOnlyCookie) {
    CookieStore store([] { return Start(); });
    EXPECT_TRUE(store.SetFromHeader("http://github.io/", "a=1; Domain=github.io"));
    EXPECT_EQ(store.CookieHeader("http://github.io/"), "a=1");
    EXPECT_EQ(store.CookieHeader("http://someone.github.io/"), "");
}

// Max-Age=60 is still sent at 59 seconds and gone at exactly 60; `dated` ends one hour after
// Start, and `session`, with no expiry, stays.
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
    // All leaves out the expired cookies too, not only the request header.
    EXPECT_EQ(store.All().size(), 1u);
}

// Expiries too far ahead to be held as a time_point end up far in the future, so far=1 and late=2
// are sent; the early date lies before the clock, so early=3 is already expired.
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
    // Source is 0 for header sets and the number given to Upsert or Remove otherwise. If the
    // store's lock were held during the callback, the reader thread would block, wait_for would
    // time out after 5 seconds and `readable` would be false; detaching it then keeps the test
    // from hanging on join.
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
    // b was stored under ".TaoBao.com"; the lower-case domain without a dot still finds it.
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
    // `id` is captured by reference and assigned before any cookie is set, so the callback removes
    // the right listener.
    id = store.AddListener([&](const Cookie& c, bool, int source) {
        ++calls;
        if (source == 0) {
            Cookie echo = c;
            echo.name = "echo";
            // Upsert from inside the callback calls the listener again with source 1, which is the
            // second call; RemoveListener then stops it before c arrives.
            store.Upsert(echo, 1);
            store.RemoveListener(id);
        }
    });
    store.SetFromHeader("http://www.taobao.com/", "a=1");
    store.SetFromHeader("http://www.taobao.com/", "c=3");

    EXPECT_EQ(calls, 2); // a, then its own echo; removed before c arrived
    EXPECT_EQ(store.CookieHeader("http://www.taobao.com/"), "a=1; echo=1; c=3");
}

// A cookie with an empty name is sent as its bare value. The leading-dot domain matches every
// subdomain, and /item matches the request path /item/1.htm; here the cookie with the longer path
// comes first.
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

// Four threads each set 200 distinct names, so all 4 × 200 = 800 must remain; the default
// constructor is used without a clock.
TEST(CookieStoreTest, ConcurrentWritersAndReadersKeepEveryCookie) {
    CookieStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            // Spread over eight hosts, to stay within the limit of cookies per domain.
            for (int i = 0; i < 200; ++i) {
                const std::string url = "http://w" + std::to_string(i % 8) + ".taobao.com/";
                store.SetFromHeader(url, "c" + std::to_string(t) + "_" + std::to_string(i) + "=1");
                store.CookieHeader(url);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(store.All().size(), 800u);
}

TEST(CookieStoreTest, SetCookieWithAControlByteIsIgnoredWhole) {
    struct Case {
        std::string header;
        bool stored;
    };
    // Any control byte in the name or value (CR, NUL, LF, 0x01, ESC, DEL) refuses the whole
    // header. The two-argument std::string keeps the embedded NUL that a C string would stop at.
    const Case cases[] = {
        {"inj=a\rX-Injected: 1; Path=/", false},
        {std::string("a=b\0c", 5), false},
        {"a=b\nc", false},
        {"a\x01=1", false},
        {"a=\x1b[0m", false},
        {"a=\x7f", false},
        {"a=1; Path=/\x01", true}, // only the name and the value count
        {"a=b\tc", true},          // the tab is no control byte here
    };
    for (const Case& c : cases) {
        // PrintToString escapes the control bytes, so the trace stays readable.
        SCOPED_TRACE(testing::PrintToString(c.header));
        CookieStore store([] { return Start(); });
        EXPECT_EQ(store.SetFromHeader("http://www.taobao.com/", c.header), c.stored);
        EXPECT_EQ(store.All().size(), c.stored ? 1u : 0u);
    }
}

// Domains match only on whole labels: a host that merely ends with the domain's text does not
// match, and a Domain that is not such a suffix of the setting host refuses the cookie.
TEST(CookieStoreTest, DomainMatchStopsAtADot) {
    struct Case {
        const char* setUrl;
        const char* header;
        const char* readUrl;
        bool stored;
        const char* sent;
    };
    const Case cases[] = {
        {"http://notexample.org/", "a=1; Domain=example.org", "http://notexample.org/", false, ""},
        {"http://example.org/", "a=1; Domain=example.org", "http://notexample.org/", true, ""},
        {"http://example.org/", "a=1", "http://notexample.org/", true, ""},
        {"http://example.org/", "a=1; Domain=example.org", "http://www.example.org/", true, "a=1"},
        {"http://www.example.org/", "a=1; Domain=ww.example.org", "http://www.example.org/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setUrl) + " " + c.header + " -> " + c.readUrl);
        CookieStore store([] { return Start(); });
        EXPECT_EQ(store.SetFromHeader(c.setUrl, c.header), c.stored);
        EXPECT_EQ(store.CookieHeader(c.readUrl), c.sent);
    }
}

// Max-Age decides whichever comes first: with Max-Age=60 a past Expires keeps the cookie, and
// Max-Age=0 removes it despite a future Expires.
TEST(CookieStoreTest, MaxAgeWinsOverExpiresInEitherOrder) {
    struct Case {
        const char* header;
        bool kept;
    };
    const Case cases[] = {
        {"a=1; Max-Age=60; Expires=Fri, 01 Mar 2024 11:00:00 GMT", true},
        {"a=1; Expires=Fri, 01 Mar 2024 11:00:00 GMT; Max-Age=60", true},
        {"a=1; Max-Age=0; Expires=Fri, 01 Mar 2030 11:00:00 GMT", false},
        {"a=1; Expires=Fri, 01 Mar 2030 11:00:00 GMT; Max-Age=0", false},
        {"a=1; Max-Age=60; Expires=Fri, 01 Mar 2030 11:00:00 GMT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        system_clock::time_point now = Start();
        CookieStore store([&now] { return now; });
        store.SetFromHeader("http://www.taobao.com/", c.header);
        EXPECT_EQ(store.CookieHeader("http://www.taobao.com/"), c.kept ? "a=1" : "");
        // Max-Age=60 is over after a minute, whatever the date said.
        now += seconds(61);
        EXPECT_EQ(store.CookieHeader("http://www.taobao.com/"), "");
    }
}

TEST(CookieStoreTest, ADomainKeepsItsMostRecentlyUsedCookies) {
    system_clock::time_point now = Start();
    CookieStore store([&now] { return now; });
    std::vector<std::string> evicted;
    store.AddListener([&](const Cookie& c, bool removed, int) {
        if (removed)
            evicted.push_back(c.name);
    });
    // The domain is filled to kMaxCookiesPerDomain with sent, brief, then c2 up to the limit minus
    // one.
    store.SetFromHeader("http://h.example.com/", "sent=1; Path=/keep");
    store.SetFromHeader("http://h.example.com/", "brief=1; Max-Age=5; Path=/other");
    for (std::size_t i = 2; i < http::kMaxCookiesPerDomain; ++i)
        store.SetFromHeader("http://h.example.com/", "c" + std::to_string(i) + "=1; Path=/other");
    ASSERT_EQ(store.All().size(), http::kMaxCookiesPerDomain);
    // Sending "sent" makes it recent; c2 is now the least recently used.
    EXPECT_EQ(store.CookieHeader("http://h.example.com/keep"), "sent=1");

    // The expired cookie makes room first, then the least recently used goes.
    now += seconds(10);
    // brief's five seconds are over, so n1 takes its place and no removal is heard.
    store.SetFromHeader("http://h.example.com/", "n1=1; Path=/other");
    EXPECT_EQ(store.All().size(), http::kMaxCookiesPerDomain);
    EXPECT_TRUE(evicted.empty());
    store.SetFromHeader("http://h.example.com/", "n2=1; Path=/other");
    store.SetFromHeader("http://h.example.com/", "n3=1; Path=/other");
    // With no expired cookie left, n2 and n3 each push out the least recently used cookie, c2 and
    // then c3.
    EXPECT_EQ(evicted, (std::vector<std::string>{"c2", "c3"}));
    EXPECT_EQ(store.All().size(), http::kMaxCookiesPerDomain);
    EXPECT_EQ(store.CookieHeader("http://h.example.com/keep"), "sent=1");
    // Another domain is not touched by this one's limit.
    store.SetFromHeader("http://other.example.com/", "o=1");
    EXPECT_EQ(store.CookieHeader("http://other.example.com/"), "o=1");
}

TEST(CookieStoreTest, TheWholeStoreKeepsItsMostRecentlyUsedCookies) {
    CookieStore store([] { return Start(); });
    // hosts × 100 cookies go about two hosts' worth over kMaxCookies. h0 is read after each host
    // and stays recent, so h1 and h2, the oldest unused, are the ones dropped.
    const std::size_t hosts = http::kMaxCookies / 100 + 2;
    for (std::size_t h = 0; h < hosts; ++h) {
        for (int i = 0; i < 100; ++i)
            store.SetFromHeader("http://h" + std::to_string(h) + ".example.com/", "c" + std::to_string(i) + "=1");
        // The first host stays in use.
        store.CookieHeader("http://h0.example.com/");
    }
    EXPECT_EQ(store.All().size(), http::kMaxCookies);
    EXPECT_EQ(store.CookieHeader("http://h1.example.com/"), "");
    EXPECT_EQ(store.CookieHeader("http://h2.example.com/"), "");
    EXPECT_NE(store.CookieHeader("http://h0.example.com/"), "");
    EXPECT_NE(store.CookieHeader("http://h3.example.com/"), "");
}

// A host name of exactly `length` bytes under example.com.
std::string HostOfLength(std::size_t length) {
    // 12 is the length of ".example.com", so 255 gives 243 h's plus that suffix; `length` must be
    // at least 12.
    return std::string(length - 12, 'h') + ".example.com";
}

// Bounds: name and value together at most 4096 bytes (1 + 4095 kept, 1 + 4096 refused, 2048 + 2049
// refused); host and Domain at most 255, a leading dot not counted; a path taken from the address
// at most 1024, so "/" plus 1023 p's is kept.
TEST(CookieStoreTest, CookiesOverTheSizeBoundsAreIgnored) {
    const std::string host255 = HostOfLength(255);
    const std::string host256 = HostOfLength(256);
    ASSERT_EQ(host255.size(), 255u);
    ASSERT_EQ(host256.size(), 256u);
    const struct {
        std::string url;
        std::string setCookie;
        bool stored;
    } cases[] = {
        {"http://a.example.com/", "n=" + std::string(4095, 'v'), true},
        {"http://a.example.com/", "n=" + std::string(4096, 'v'), false},
        {"http://a.example.com/", std::string(4096, 'n') + "=", true},
        {"http://a.example.com/", std::string(4097, 'n') + "=", false},
        {"http://a.example.com/", std::string(2048, 'n') + "=" + std::string(2049, 'v'), false},
        // Blanks around the name and value are not theirs.
        {"http://a.example.com/", "n = " + std::string(4095, 'v') + "  ", true},
        {"http://" + host255 + "/", "n=1", true},
        {"http://" + host256 + "/", "n=1", false},
        {"http://www." + host255 + "/", "n=1; Domain=" + host255, true},
        {"http://www." + host255 + "/", "n=1; Domain=." + host255, true},
        {"http://www." + host256 + "/", "n=1; Domain=" + host256, false},
        {"http://a.example.com/", "n=1; Path=/" + std::string(1023, 'p'), true},
        // Over the limit, the Path attribute goes and the address gives the path (see below).
        {"http://a.example.com/", "n=1; Path=/" + std::string(1024, 'p'), true},
        // The path taken from the address ("/" and the p's).
        {"http://a.example.com/" + std::string(1023, 'p') + "/x", "n=1", true},
        {"http://a.example.com/" + std::string(1024, 'p') + "/x", "n=1", false},
    };
    for (const auto& c : cases) {
        CookieStore store([] { return Start(); });
        EXPECT_EQ(store.SetFromHeader(c.url, c.setCookie), c.stored) << c.url.size() << " " << c.setCookie.size();
        const auto all = store.All();
        ASSERT_EQ(all.size(), c.stored ? 1u : 0u);
        if (c.stored) {
            // Reading the cookie back from its own domain and path shows it is sent, not only
            // listed.
            EXPECT_FALSE(store.CookieHeader("http://" + all[0].domain + all[0].path).empty());
        }
    }
}

// RFC 6265bis: an attribute whose value exceeds 1024 bytes is ignored, not the cookie.
TEST(CookieStoreTest, AnAttributeValueOverItsLimitIgnoresThatAttributeOnly) {
    const std::string path1024 = "/" + std::string(1023, 'p');
    const std::string path1025 = "/" + std::string(1024, 'p');
    // 1013 d's plus ".example.com" make 1025 bytes; domain1024 is one byte shorter.
    const std::string domain1025 = std::string(1013, 'd') + ".example.com";
    const std::string domain1024 = std::string(1012, 'd') + ".example.com";
    ASSERT_EQ(domain1025.size(), 1025u);
    // When a Path attribute is ignored, the default path comes from this address's directory,
    // /dir.
    const std::string url = "http://www.example.com/dir/page";
    const struct {
        const char* name;
        std::string setCookie;
        bool stored;
        std::string domain; // of the stored cookie
        bool hostOnly;
        std::string path;
        bool persistent;
    } cases[] = {
        {"path at the limit", "n=1; Path=" + path1024, true, "www.example.com", true, path1024, false},
        {"path over it", "n=1; Path=" + path1025, true, "www.example.com", true, "/dir", false},
        {"blanks are not the value's", "n=1; Path=  " + path1024 + "  ", true, "www.example.com", true, path1024,
         false},
        {"an earlier path wins", "n=1; Path=/a; Path=" + path1025, true, "www.example.com", true, "/a", false},
        {"a later path wins", "n=1; Path=" + path1025 + "; Path=/b", true, "www.example.com", true, "/b", false},
        {"domain over it", "n=1; Domain=" + domain1025, true, "www.example.com", true, "/dir", false},
        {"an earlier domain wins", "n=1; Domain=example.com; Domain=" + domain1025, true, "example.com", false,
         "/dir", false},
        // At the limit it counts, and another site's domain refuses the cookie.
        {"domain at the limit", "n=1; Domain=" + domain1024, false, "", false, "", false},
        {"max-age over it", "n=1; Max-Age=" + std::string(1025, '9'), true, "www.example.com", true, "/dir", false},
        {"negative max-age over it", "n=1; Max-Age=-" + std::string(1024, '1'), true, "www.example.com", true, "/dir",
         false},
        {"max-age at the limit", "n=1; Max-Age=" + std::string(1024, '9'), true, "www.example.com", true, "/dir",
         true},
        {"expires over it", "n=1; Expires=Fri, 01 Jan 2038 00:00:00 GMT" + std::string(1000, ' ') + "x", true,
         "www.example.com", true, "/dir", false},
        {"name and value over theirs", "n=" + std::string(4096, 'v') + "; Path=/", false, "", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CookieStore store([] { return Start(); });
        EXPECT_EQ(store.SetFromHeader(url, c.setCookie), c.stored);
        const auto all = store.All();
        ASSERT_EQ(all.size(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(all[0].domain, c.domain);
            EXPECT_EQ(all[0].hostOnly, c.hostOnly);
            EXPECT_EQ(all[0].path, c.path);
            // A stored expiry is what makes a cookie persistent here.
            EXPECT_EQ(all[0].expires.has_value(), c.persistent);
        }
    }
}

// Upsert applies the same size bounds to ready Cookie records: name plus value 4096 bytes, domain
// 255 with an optional leading dot, path 1024; its result is not checked, and All shows whether
// the cookie was kept.
TEST(CookieStoreTest, BrowserCookiesOverTheSizeBoundsAreIgnored) {
    const auto cookie = [](std::string name, std::string value, std::string domain, std::string path) {
        Cookie c;
        c.name = std::move(name);
        c.value = std::move(value);
        c.domain = std::move(domain);
        c.path = std::move(path);
        return c;
    };
    const struct {
        Cookie cookie;
        bool stored;
    } cases[] = {
        {cookie("n", std::string(4095, 'v'), "a.example.com", "/"), true},
        {cookie("n", std::string(4096, 'v'), "a.example.com", "/"), false},
        {cookie("n", "1", HostOfLength(255), "/"), true},
        {cookie("n", "1", "." + HostOfLength(255), "/"), true},
        {cookie("n", "1", HostOfLength(256), "/"), false},
        {cookie("n", "1", "a.example.com", "/" + std::string(1023, 'p')), true},
        {cookie("n", "1", "a.example.com", "/" + std::string(1024, 'p')), false},
    };
    for (const auto& c : cases) {
        CookieStore store([] { return Start(); });
        store.Upsert(c.cookie);
        EXPECT_EQ(store.All().size(), c.stored ? 1u : 0u) << c.cookie.domain.size() << " " << c.cookie.path.size();
    }
}

} // namespace
