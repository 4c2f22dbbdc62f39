/*
 * Drives session::WebRequest against a loopback server and checks what it writes back through the
 * caller's pointers: the cookie text, the answer's cookies, the request and answer headers and the
 * posted bytes. When a cookie text is supplied, the answer's cookies are merged into that text and
 * the cookie store is left alone; without one, the store takes them. A failed send still rewrites
 * the cookie text, while a cancelled or unusable request leaves every output untouched.
 */
#include "session/WebRequest.h"

#include <thread>

#include <gtest/gtest.h>

#include "http/CookieStore.h"
#include "support/LoopbackServer.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::RawResponse;
using testing_support::RecordedRequest;

// The answer-header text a failed send leaves behind.
const std::string kBlankBlock(5000, ' ');

// Every variable a caller can hand over, with recognisable starting values.
struct Variables {
    // Holds a double space and a sid that the answer replaces, so both normalising and merging
    // show.
    std::string cookies = "a=1;  sid=0";
    std::string responseCookies = "old-response-cookies";
    std::string headers = "Referer: http://r/";
    std::string responseHeaders = "old-response-headers";
    std::string postBytes;
};

class WebRequestTest : public ::testing::Test {
protected:
    // Method 1 posts "text=1" (the server records that body) and 0 is a GET; every output goes
    // through the Variables pointers, and the fixture's store is handed in.
    std::string Call(const std::string& url, Variables& v, int method = 0, http::CancelToken* cancel = nullptr) {
        session::RequestExtras extras;
        extras.cancel = cancel;
        extras.store = &store_;
        return session::WebRequest(url, method, "text=1", &v.cookies, &v.responseCookies, &v.headers,
                                   &v.responseHeaders, false, &v.postBytes, {}, extras);
    }

    // /held is the request the cancel case waits on; /elsewhere redirects to whatever site
    // otherSite_ names when the request arrives; every other target answers "body" with two
    // cookies, one header name in lower case.
    LoopbackServer server_{[this](const RecordedRequest& r) {
        if (r.target == "/held") {
            return RawResponse{"", false, true};
        }
        if (r.target == "/elsewhere") {
            return LoopbackServer::Make(302, "", {"Location: " + otherSite_ + "/final"});
        }
        return LoopbackServer::Make(200, "body", {"set-cookie: sid=1; Path=/", "Set-Cookie: t=2"});
    }};
    http::CookieStore store_;
    std::string otherSite_;
};

TEST_F(WebRequestTest, SuppliedCookiesTakeTheAnswersCookies) {
    Variables v;
    const std::string url = server_.Url("/post");
    EXPECT_EQ(Call(url, v, 1), "body");

    // The answer's cookies come first, with sid=1 replacing the supplied sid=0, then what remains
    // of the supplied text. The sent Cookie header carries the supplied text as given, double
    // space included, and the recorded answer spells set-cookie as Set-Cookie.
    EXPECT_EQ(v.cookies, "sid=1; t=2; a=1");
    EXPECT_EQ(v.responseCookies, "sid=1;t=2");
    EXPECT_EQ(v.headers, "Referer: http://r/\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nCookie: a=1;  sid=0");
    EXPECT_EQ(v.responseHeaders, "HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; Path=/\r\nSet-Cookie: t=2\r\n"
                                 "Content-Length: 4\r\n\r\n");
    EXPECT_EQ(v.postBytes, "text=1");
    EXPECT_EQ(server_.Requests().at(0).body, "text=1");
    EXPECT_EQ(store_.CookieHeader(url), "");
}

TEST_F(WebRequestTest, WithoutCookiesTheStoreTakesThem) {
    std::string responseCookies;
    std::string postBytes = "untouched on a GET";
    session::RequestExtras extras;
    extras.store = &store_;
    const std::string url = server_.Url("/get");
    EXPECT_EQ(
        session::WebRequest(url, 0, {}, nullptr, &responseCookies, nullptr, nullptr, false, &postBytes, {}, extras),
        "body");
    // Without a supplied text the answer's cookies come back joined by "; " rather than ";", and
    // the store now sends them for the URL.
    EXPECT_EQ(responseCookies, "sid=1; t=2");
    EXPECT_EQ(postBytes, "untouched on a GET");
    EXPECT_EQ(store_.CookieHeader(url), "sid=1; t=2");
}

TEST_F(WebRequestTest, FailedSendStillNormalisesTheCookies) {
    server_.Stop();
    Variables v;
    v.cookies = " a=1;  b = 2 ";
    const std::string url = server_.Url("/gone");
    EXPECT_EQ(Call(url, v), "");
    // Even with nothing sent, the supplied text is normalised: spaces around pairs and around "="
    // are dropped, and pairs are joined with "; ".
    EXPECT_EQ(v.cookies, "a=1; b=2");
    EXPECT_EQ(v.responseCookies, "");
    EXPECT_EQ(v.responseHeaders, kBlankBlock);
    EXPECT_EQ(v.headers, "Referer: http://r/\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nCookie:  a=1;  b = 2 ");
}

TEST_F(WebRequestTest, NoRequestOrCancelledRequestChangesNothing) {
    http::CancelToken token;
    // Waits until the server holds the request, so the cancel lands while the request is
    // outstanding rather than before it starts.
    std::thread canceller([&] {
        server_.WaitForRequests(1);
        token.Cancel();
    });
    struct Case {
        const char* name;
        std::string url;
        http::CancelToken* cancel;
    };
    const Case cases[] = {
        {"cancelled while held", server_.Url("/held"), &token},
        {"unusable address", "ftp://127.0.0.1/x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variables v;
        EXPECT_EQ(Call(c.url, v, 1, c.cancel), "");
        const Variables untouched;
        EXPECT_EQ(v.cookies, untouched.cookies);
        EXPECT_EQ(v.responseCookies, untouched.responseCookies);
        EXPECT_EQ(v.headers, untouched.headers);
        EXPECT_EQ(v.responseHeaders, untouched.responseHeaders);
        EXPECT_EQ(v.postBytes, untouched.postBytes);
    }
    canceller.join();
    EXPECT_EQ(store_.All().size(), 0u);
}

TEST_F(WebRequestTest, AnotherSitesCookiesStayOutOfTheCookieText) {
    struct Case {
        std::string site;
        std::string cookies;
    };
    const std::string port = std::to_string(server_.Port());
    const Case cases[] = {
        {"http://127.0.0.1:" + port, "sid=1; t=2; a=1"},
        {"http://localhost:" + port, "a=1; sid=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        otherSite_ = c.site;
        Variables v;
        EXPECT_EQ(Call(server_.Url("/elsewhere"), v), "body");
        EXPECT_EQ(v.cookies, c.cookies);
        EXPECT_EQ(v.responseCookies, "sid=1;t=2");
    }
}

} // namespace
