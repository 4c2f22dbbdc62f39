/*
 * Checks the text form of a cookie list. CookiesToText writes a header line and then one
 * tab-separated line per cookie, and CookiesFromText reads it back; each returns an empty optional
 * when it refuses. The tests check that every Cookie field survives the round trip and that a
 * store rebuilt by Upsert sends the same headers. They also check that malformed text is refused
 * whole rather than read in part, and that the size bounds hold for writer and reader alike.
 */
#include "http/CookieText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using http::Cookie;
using http::CookiesFromText;
using http::CookiesToText;

// Milliseconds from the epoch; a negative count gives an instant before it.
system_clock::time_point At(std::int64_t ms) {
    return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(ms)));
}

// The fixed creation time lets a round trip compare equal field by field.
Cookie Make(std::string name, std::string value, std::string domain = "taobao.com", std::string path = "/") {
    Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.creation = At(1'700'000'000'000);
    return c;
}

// Field by field, so a failure names the field that changed.
void ExpectSame(const Cookie& a, const Cookie& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.domain, b.domain);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.hostOnly, b.hostOnly);
    EXPECT_EQ(a.secure, b.secure);
    EXPECT_EQ(a.httpOnly, b.httpOnly);
    EXPECT_EQ(a.expires, b.expires);
    EXPECT_EQ(a.creation, b.creation);
}

TEST(CookieTextTest, EveryAttributeSurvivesTheRoundTrip) {
    std::vector<Cookie> cookies;
    Cookie sid = Make("cookie2", "1f2e3d", "taobao.com");
    sid.hostOnly = false;
    sid.httpOnly = true;
    sid.secure = true;
    cookies.push_back(sid);
    Cookie dated = Make("t", "abc", "login.taobao.com", "/member");
    dated.expires = At(1'800'000'000'123);
    dated.creation = At(1'700'000'000'456);
    cookies.push_back(dated);
    // Odd bytes: GBK text, separators of the format itself, the escape character, an empty name.
    cookies.push_back(Make("lgc", "\xC9\xAD\xC1\xD6%09\t=; \"x\"", "try.taobao.com", "/a b/%"));
    // An empty name and a numeric address as domain must both come back unchanged.
    cookies.push_back(Make("", "bare", "127.0.0.1"));
    Cookie ancient = Make("old", "1");
    // An expiry before the epoch and a creation time of zero check the sign and zero cases of the
    // written numbers.
    ancient.expires = At(-5'000);
    ancient.creation = At(0);
    cookies.push_back(ancient);

    const std::optional<std::string> text = CookiesToText(cookies);
    ASSERT_TRUE(text);
    // The writer emits only tab, line feed and printable ASCII, so high bytes and the format's own
    // separators in names, values and paths must be escaped.
    for (char ch : *text) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c);
    }
    const std::optional<std::vector<Cookie>> back = CookiesFromText(*text);
    ASSERT_TRUE(back);
    // Same count and same order, so each cookie is compared with its own copy.
    ASSERT_EQ(back->size(), cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame((*back)[i], cookies[i]);
    }
}

TEST(CookieTextTest, TheWholeStoreGoesBackIntoAStoreThatSendsTheSameHeaders) {
    // The second store's clock runs 100,000 ms (100 seconds) later, well inside the Max-Age=3600
    // of t, so that cookie is still live when read back.
    http::CookieStore from([] { return At(1'700'000'000'000); });
    from.SetFromHeader("https://login.taobao.com/member/login.jhtml", "sid=9; Domain=taobao.com; Path=/; HttpOnly");
    from.SetFromHeader("https://login.taobao.com/member/login.jhtml", "lg=1; Path=/member; Secure");
    from.SetFromHeader("http://try.taobao.com/", "t=2; Max-Age=3600");
    const std::optional<std::string> text = CookiesToText(from.All());
    ASSERT_TRUE(text);
    const std::optional<std::vector<Cookie>> cookies = CookiesFromText(*text);
    ASSERT_TRUE(cookies);

    http::CookieStore to([] { return At(1'700'000'100'000); });
    for (const Cookie& c : *cookies)
        to.Upsert(c);
    for (const char* url : {"https://login.taobao.com/member/x", "http://login.taobao.com/member/x",
                            "http://try.taobao.com/item", "http://www.taobao.com/"}) {
        EXPECT_EQ(to.CookieHeader(url), from.CookieHeader(url)) << url;
    }
    // Over https both cookies go out, lg with the longer path /member first.
    EXPECT_EQ(to.CookieHeader("https://login.taobao.com/member/x"), "lg=1; sid=9");
}

TEST(CookieTextTest, AnEmptyStoreIsTheHeaderAlone) {
    const std::optional<std::string> text = CookiesToText({});
    ASSERT_TRUE(text);
    // An empty list is the header line alone, still ended by a line feed.
    EXPECT_EQ(*text, "quorvane-cookies 1\n");
    const std::optional<std::vector<Cookie>> back = CookiesFromText(*text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

TEST(CookieTextTest, GarbageIsRejectedWhole) {
    const std::string header = "quorvane-cookies 1\n";
    // Seven fields: name, value, domain, path, three flag characters, "-" for no expiry, and the
    // creation time in milliseconds.
    const std::string good = "a\t1\ttaobao.com\t/\tH-O\t-\t1700000000000\n";
    ASSERT_TRUE(CookiesFromText(header + good));
    const std::vector<std::string> bad = {
        "",
        "quorvane-cookies 1",                                           // no line end
        "quorvane-cookies 2\n" + good,                                  // a later format
        "Quorvane-cookies 1\n" + good,                                  //
        header + good + "b\t2\n",                                       // too few fields
        header + "a\t1\ttaobao.com\t/\tH-O\t-\t1\tx\n",                 // too many fields
        header + "a\t1\ttaobao.com\t/\tHSX\t-\t1\n",                    // unknown flag
        header + "a\t1\ttaobao.com\t/\tHS\t-\t1\n",                     // short flags
        header + "a\t1\ttaobao.com\t/\tH--\t\t1\n",                     // empty expiry
        header + "a\t1\ttaobao.com\t/\tH--\t12x\t1\n",                  // not a number
        header + "a\t1\ttaobao.com\t/\tH--\t+12\t1\n",                  //
        header + "a\t1\ttaobao.com\t/\tH--\t012\t1\n",                  // not the writer's form
        header + "a\t1\ttaobao.com\t/\tH--\t-\t99999999999999999999\n", // past the clock
        header + "a\t1\ttaobao.com\t/\tH--\t-\t-\n",                    // a creation time is required
        header + "a\t1\t\t/\tH--\t-\t1\n",                              // no domain
        header + "a\t1\t.taobao.com\t/\tH--\t-\t1\n",                   // leading dot
        header + "a\t1\tTaobao.com\t/\tH--\t-\t1\n",                    // upper case domain
        header + "a\t1\ttaobao.com\tx\tH--\t-\t1\n",                    // relative path
        header + "a\t1\ttaobao.com\t\tH--\t-\t1\n",                     // empty path
        header + "a\t%4\ttaobao.com\t/\tH--\t-\t1\n",                   // cut escape
        header + "a\t%G0\ttaobao.com\t/\tH--\t-\t1\n",                  // not hex
        header + "a\t%e9\ttaobao.com\t/\tH--\t-\t1\n",                  // lower-case escape
        header + "a\t%41\ttaobao.com\t/\tH--\t-\t1\n",                  // escape of a plain byte
        header + "a\t\xE9\ttaobao.com\t/\tH--\t-\t1\n",                 // raw byte that must be escaped
        header + "a\t%0A\ttaobao.com\t/\tH--\t-\t1\n",                  // control byte in a value
        header + "a\t1\ttaobao.com\t/\tH--\t-\t1\r\n",                  // CR LF
        header + good + "\n",                                           // empty line
        std::string("quorvane-cookies 1\n\0", 20) + good,
    };
    // Each text must be refused; the text itself is printed on failure.
    for (const std::string& text : bad) {
        EXPECT_FALSE(CookiesFromText(text)) << text;
    }
}

TEST(CookieTextTest, BoundsHoldBothWays) {
    // One cookie at the name and value bound is kept; one byte more and the writer leaves it out.
    std::vector<Cookie> cookies = {Make("n", std::string(http::kMaxCookieNameValueBytes - 1, 'v')),
                                   Make("m", std::string(http::kMaxCookieNameValueBytes, 'v')),
                                   Make("p", "1", "taobao.com", "/" + std::string(http::kMaxCookiePathBytes, 'p')),
                                   Make("d", "1", std::string(http::kMaxCookieDomainBytes + 1, 'd')),
                                   Make("c", "a\nb"),
                                   Make("e", "1", "")};
    // Only n survives. Its name and value together reach exactly kMaxCookieNameValueBytes, while
    // m's are one byte more. p's path is one byte past kMaxCookiePathBytes and d's domain one past
    // its bound; c's value holds a line feed and e has no domain. The writer leaves these out and
    // still succeeds.
    std::optional<std::string> text = CookiesToText(cookies);
    ASSERT_TRUE(text);
    std::optional<std::vector<Cookie>> back = CookiesFromText(*text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].name, "n");

    // More cookies than a store holds, or a text past the size bound, is refused by both sides.
    std::vector<Cookie> many(http::kMaxCookies + 1, Make("x", "1"));
    // One cookie past kMaxCookies is refused whole by the writer, not trimmed.
    EXPECT_FALSE(CookiesToText(many));
    // At exactly kMaxCookies both sides accept, and one more line makes the reader refuse.
    many.pop_back();
    text = CookiesToText(many);
    ASSERT_TRUE(text);
    ASSERT_TRUE(CookiesFromText(*text));
    EXPECT_FALSE(CookiesFromText(*text + "x\t1\ttaobao.com\t/\tH--\t-\t1\n"));

    std::vector<Cookie> large(300, Make("big", std::string(4000, '\x80')));
    EXPECT_FALSE(CookiesToText(large));
    std::string oversized = "quorvane-cookies 1\n";
    // Appends valid lines until the text is first past kMaxCookieTextBytes.
    while (oversized.size() <= http::kMaxCookieTextBytes)
        oversized += "a\t1\ttaobao.com\t/\tH--\t-\t1\n";
    EXPECT_FALSE(CookiesFromText(oversized));
}

} // namespace
