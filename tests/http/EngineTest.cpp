/*
 * Tests http::Send and the text helpers it is built on. The first tables call RequestAgent,
 * HeaderLines, CompleteHeaders, NormaliseSetCookie and CollectResponseCookies directly. The
 * EngineTest fixture then sends real requests to a LoopbackServer whose answer each test sets
 * through Serve, and compares the raw bytes the server recorded with the fields of the returned
 * Response. The fixture's CookieStore is handed to every request, so tests can check both the
 * cookies sent and what the store kept. Later tests use EndlessServer and crafted raw answers to
 * check the answer cap, cut header blocks, control bytes, cross-site redirects and cancellation.
 */
#include "http/Engine.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "http/CookieStore.h"
#include "support/LoopbackServer.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::RawResponse;
using testing_support::RecordedRequest;

// The last two default lines CompleteHeaders adds, shared by the expected blocks below.
const std::string kDefaultBlockTail = "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

// ---- Texts alone ----

struct AgentCase {
    const char* headers;
    std::string agent;
};

// As the table shows, no agent line gives kDefaultAgent. A "User-Agent:" line in that exact case
// followed by CR LF gives its value with spaces trimmed. Otherwise, with an agent line in any
// case, the result is the trimmed text after the first colon of the whole header text, line breaks
// and later lines included.
TEST(RequestAgent, ReadsTheCallersUserAgentLine) {
    const AgentCase cases[] = {
        {"", http::kDefaultAgent},
        {"Referer: http://r/", http::kDefaultAgent},
        {"User-Agent: Probe/1\r\nX-A: 1", "Probe/1"},
        {"X-A: 1\r\nUser-Agent:   Probe/1  \r\nX-B: 2", "Probe/1"},
        // No line end after it: the text after the first colon of the whole header text.
        {"User-Agent: Probe/1", "Probe/1"},
        {"Referer: http://r/\r\nUser-Agent: Probe/1", "http://r/\r\nUser-Agent: Probe/1"},
        {"X-Trace: 7\r\nuser-agent: Probe/2", "7\r\nuser-agent: Probe/2"},
        {"X-Trace: 7\r\nuser-agent: Probe/2\r\nX-B: 1", "7\r\nuser-agent: Probe/2\r\nX-B: 1"},
    };
    for (const AgentCase& c : cases) {
        EXPECT_EQ(http::RequestAgent(c.headers), c.agent) << c.headers;
    }
}

// Joins each field as "name: value", with CR LF between fields and none after. Any CR, LF or NUL
// in a value, an empty name or a line break in a name makes the whole result empty.
TEST(HeaderLines, JoinsCleanFieldsAndRefusesAnyWithALineBreak) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::initializer_list<http::HeaderField> fields;
        std::optional<std::string> block;
    } cases[] = {
        {"none", {}, ""s},
        {"one", {{"Host", "h.test:8080"}}, "Host: h.test:8080"s},
        // The token request's block, byte for byte as it has always been.
        {"two", {{"Referer", "http://h.test/crossdomain.htm"}, {"Host", "h.test"}},
         "Referer: http://h.test/crossdomain.htm\r\nHost: h.test"s},
        {"empty value", {{"X-Empty", ""}}, "X-Empty: "s},
        {"CR LF in a value", {{"Referer", "http://h\r\nX-Injected: 1/c"}, {"Host", "h"}}, std::nullopt},
        {"LF in a value", {{"Host", "h\nX-Injected: 1"}}, std::nullopt},
        {"CR in a value", {{"Host", "h\rX-Injected: 1"}}, std::nullopt},
        {"NUL in a value", {{"Host", std::string_view("h\0X-Injected: 1", 16)}}, std::nullopt},
        {"line break in the last value only", {{"X-A", "1"}, {"Host", "h\r\n"}}, std::nullopt},
        {"CR LF in a name", {{"X-A\r\nX-Injected", "1"}}, std::nullopt},
        {"colon in a name", {{"X-Injected: 1\r\nX-A", "1"}}, std::nullopt},
        {"empty name", {{"", "1"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional equals only another empty one, so a refusal and the empty block of
        // "none" are told apart.
        EXPECT_EQ(http::HeaderLines(c.fields), c.block);
    }
}

struct BlockCase {
    const char* headers;
    const char* cookies;
    std::string block;
};

// Missing lines are added after the caller's text in a fixed order: Accept, Referer set to the
// address, Accept-Language, Content-Type, then a Cookie line when the cookie text is not empty. A
// line counts as present when its name and colon appear anywhere in exactly that letter case. An
// existing Cookie line does not stop a second one being added.
TEST(CompleteHeaders, AddsTheDefaultLinesThatAreMissing) {
    const std::string url = "http://h.test/a?b=1";
    const BlockCase cases[] = {
        {"", "", "Accept: */*\r\nReferer: " + url + "\r\n" + kDefaultBlockTail},
        {"Referer: http://r/", "a=1; b=2",
         "Referer: http://r/\r\nAccept: */*\r\n" + kDefaultBlockTail + "\r\nCookie: a=1; b=2"},
        // "Accept-Language:" does not count as "Accept:".
        {"Accept-Language: en", "",
         "Accept-Language: en\r\nAccept: */*\r\nReferer: " + url +
             "\r\nContent-Type: application/x-www-form-urlencoded"},
        // Presence is a case-sensitive search of the whole text, values included.
        {"X-Note: Referer: none\r\naccept: text/html", "",
         "X-Note: Referer: none\r\naccept: text/html\r\nAccept: */*\r\n" + kDefaultBlockTail},
        {"Accept: a\r\nReferer: r\r\nAccept-Language: l\r\nContent-Type: c", "",
         "Accept: a\r\nReferer: r\r\nAccept-Language: l\r\nContent-Type: c"},
        {"Cookie: x=1", "a=1",
         "Cookie: x=1\r\nAccept: */*\r\nReferer: " + url + "\r\n" + kDefaultBlockTail + "\r\nCookie: a=1"},
    };
    for (const BlockCase& c : cases) {
        EXPECT_EQ(http::CompleteHeaders(c.headers, url, c.cookies), c.block) << c.headers;
    }
}

struct CookieLinesCase {
    std::string block;
    std::string cookies;
};

// NormaliseSetCookie first rewrites every "set-cookie", in any case, to "Set-Cookie".
// CollectResponseCookies then takes the trimmed first name=value pair of each such line and joins
// them with "; ". A block of 5000 spaces, the form a failed send leaves, gives no cookies.
TEST(CollectResponseCookies, TakesTheFirstPairOfEachSetCookieLine) {
    const CookieLinesCase cases[] = {
        {"HTTP/1.1 200 OK\r\nset-cookie: sid=1; Path=/\r\nSet-Cookie: t=2\r\n\r\n", "sid=1; t=2"},
        {"HTTP/1.1 200 OK\r\nSET-COOKIE:   a=1   ; HttpOnly\r\n\r\n", "a=1"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {std::string(5000, ' '), ""},
        // "Set-Cookie" without its colon: an empty value when the line has ";", else the whole line.
        {"HTTP/1.1 200 OK\r\nX-Info: Set-Cookie later; maybe\r\nSet-Cookie: a=1\r\n\r\n", "; a=1"},
        {"HTTP/1.1 200 OK\r\nX-Info: set-cookie\r\n\r\n", "X-Info: Set-Cookie"},
    };
    for (const CookieLinesCase& c : cases) {
        EXPECT_EQ(http::CollectResponseCookies(http::NormaliseSetCookie(c.block)), c.cookies) << c.block;
    }
    // The rewrite reaches values too, not only header names.
    EXPECT_EQ(http::NormaliseSetCookie("sEt-CoOkIe: a=set-cookie"), "Set-Cookie: a=Set-Cookie");
}

// ---- Over the wire ----

class EngineTest : public ::testing::Test {
protected:
    // Takes the lock because the server thread reads handler_ for each request it answers.
    void Serve(LoopbackServer::Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Every request uses the fixture's store unless cookiesSupplied keeps it out.
    http::Request Req(const std::string& path) {
        http::Request request;
        request.url = server_.Url(path);
        request.store = &store_;
        return request;
    }

    // Request line, Host, the agent, the block, and what follows the block.
    std::string Head(const std::string& requestLine, const std::string& agent, const std::string& block,
                     const std::string& after = "") const {
        // The expected raw request: request line, Host, User-Agent, the block, any lines after it
        // (which carry their own CR LF), and the empty line that ends the head.
        return requestLine + "\r\nHost: " + server_.HostPort() + "\r\nUser-Agent: " + agent + "\r\n" + block + "\r\n" +
               after + "\r\n";
    }

    // Guards handler_ between the test thread, which sets it, and the server thread, which calls
    // it.
    std::mutex mutex_;
    LoopbackServer::Handler handler_;
    // Declared after mutex_ and handler_, so both exist before the server can call this lambda and
    // are destroyed only after the server is. With no handler set, each request gets 200 "ok".
    LoopbackServer server_{[this](const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        return handler_ ? handler_(request) : LoopbackServer::Make(200, "ok");
    }};
    http::CookieStore store_;
};

struct WireCase {
    const char* name;
    const char* headers;
    // True makes cookies replace the store's cookies, even when the text is empty.
    bool cookiesSupplied;
    const char* cookies;
    std::string agent;
    std::string block; // with URL standing for the address
    std::string after; // lines sent after the block but not part of it
};

std::string WithUrl(std::string text, const std::string& url) {
    // Each search starts again from the front, replacing every "URL" in turn.
    for (std::size_t at; (at = text.find("URL")) != std::string::npos;) {
        text.replace(at, 3, url);
    }
    return text;
}

TEST_F(EngineTest, SendsExactlyTheCompletedBlockAfterHostAndAgent) {
    const WireCase cases[] = {
        {"only url", "", false, "", http::kDefaultAgent, "Accept: */*\r\nReferer: URL\r\n" + kDefaultBlockTail,
         "Cookie: s=1\r\n"},
        {"referer and cookies", "Referer: http://r/", true, "a=1; b=2", http::kDefaultAgent,
         "Referer: http://r/\r\nAccept: */*\r\n" + kDefaultBlockTail + "\r\nCookie: a=1; b=2", ""},
        {"cookies supplied but empty", "", true, "", http::kDefaultAgent,
         "Accept: */*\r\nReferer: URL\r\n" + kDefaultBlockTail, ""},
        // Only the first line of an agent that spans lines goes out as the agent.
        {"lower-case agent after other lines", "X-Trace: 7\r\nuser-agent: Probe/2", true, "", "7",
         "X-Trace: 7\r\nuser-agent: Probe/2\r\nAccept: */*\r\nReferer: URL\r\n" + kDefaultBlockTail, ""},
        {"caller's agent line stays", "User-Agent: Probe/1\r\nX-Empty:", true, "", "Probe/1",
         "User-Agent: Probe/1\r\nX-Empty:\r\nAccept: */*\r\nReferer: URL\r\n" + kDefaultBlockTail, ""},
    };
    // A store cookie. When cookies are not supplied it goes out as a Cookie line after the block,
    // outside sentHeaders, as the first row's after shows. Supplied cookie text, even empty, keeps
    // it out.
    store_.SetFromHeader(server_.Url("/"), "s=1; Path=/");
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRequests();
        http::Request request = Req("/p?q=1");
        request.headers = c.headers;
        request.cookiesSupplied = c.cookiesSupplied;
        request.cookies = c.cookies;
        const http::Response response = http::Send(request);
        ASSERT_TRUE(response.opened);
        const std::string block = WithUrl(c.block, request.url);
        // sentHeaders holds only the completed block, without Host, User-Agent or the store's
        // cookie.
        EXPECT_EQ(response.sentHeaders, block);
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The whole head must match byte for byte, so any added or reordered line fails.
        EXPECT_EQ(requests[0].raw, Head("GET /p?q=1 HTTP/1.1", c.agent, block, c.after));
    }
}

TEST_F(EngineTest, PostSendsPostBytesOverPostTextWithoutExpect) {
    struct Case {
        std::string postText;
        std::string postBytes;
        std::string sent;
    };
    // 1536 KiB, 1,572,864 bytes, sent in one request with no "Expect:" line, which the byte-exact
    // compare would catch.
    const std::string big(1536 * 1024, 'x');
    const Case cases[] = {
        {"ignored=1", std::string("raw\0=1", 6), std::string("raw\0=1", 6)},
        {"from=text", "", "from=text"},
        {"", "", ""},
        {big, "", big},
    };
    for (const Case& c : cases) {
        server_.ClearRequests();
        http::Request request = Req("/post");
        // 1 selects POST, as the request line checked below shows.
        request.method = 1;
        request.postText = c.postText;
        request.postBytes = c.postBytes;
        // No cookie text and no store cookies, so the head holds no Cookie line.
        request.cookiesSupplied = true;
        const http::Response response = http::Send(request);
        // postBytes wins when not empty, NUL included; otherwise postText is sent, and when both
        // are empty the Content-Length is 0.
        EXPECT_EQ(response.postBytes, c.sent);
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const std::string block = "Accept: */*\r\nReferer: " + request.url + "\r\n" + kDefaultBlockTail;
        EXPECT_EQ(requests[0].raw, Head("POST /post HTTP/1.1", http::kDefaultAgent, block,
                                        "Content-Length: " + std::to_string(c.sent.size()) + "\r\n") +
                                       c.sent);
    }
}

TEST_F(EngineTest, DeliversTheAnswerBlockBodyAndCookies) {
    // 3 MiB plus 17 bytes, each the low byte of i*7, so NULs and every byte value appear and
    // nothing may stop at a zero.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7);
    }
    std::vector<std::string> lines = {"set-cookie: sid=1; Path=/", "Set-Cookie: t=2"};
    // Far more than the 5000 bytes a fixed buffer could take.
    for (int i = 0; i < 80; ++i) {
        lines.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p'));
    }
    lines.push_back("SET-COOKIE: last=3; HttpOnly");
    Serve([&](const RecordedRequest&) { return LoopbackServer::Make(404, body, lines); });

    const http::Response response = http::Send(Req("/big"));

    // The headers come back whole: status line, each line with its set-cookie name rewritten,
    // Content-Length and the empty line. The pad lines make this roughly 9,000 bytes.
    std::string expected = "HTTP/1.1 404 Not Found\r\n";
    for (std::string line : lines) {
        expected += http::NormaliseSetCookie(line) + "\r\n";
    }
    expected += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_GT(expected.size(), 5000u);
    EXPECT_EQ(response.responseHeaders, expected);
    // First pairs in the order received, and the store learned all three.
    EXPECT_EQ(response.responseCookies, "sid=1; t=2; last=3");
    // EXPECT_TRUE keeps gtest from printing megabytes if the bodies differ.
    EXPECT_TRUE(response.body == body);
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "sid=1; t=2; last=3");
}

// With cookies supplied the store neither sends its cookie nor learns the answer's, yet
// responseCookies still reports it.
TEST_F(EngineTest, CookiesSuppliedKeepTheStoreOutOfTheRequest) {
    store_.SetFromHeader(server_.Url("/"), "s=1; Path=/");
    Serve([](const RecordedRequest&) { return LoopbackServer::Make(200, "ok", {"Set-Cookie: n=2; Path=/"}); });
    http::Request request = Req("/");
    request.cookiesSupplied = true;
    const http::Response response = http::Send(request);
    EXPECT_EQ(response.responseCookies, "n=2");
    EXPECT_EQ(server_.Requests().at(0).Header("Cookie"), "");
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "s=1");
}

TEST_F(EngineTest, RedirectsAreFollowedHopByHopUnlessRefused) {
    Serve([](const RecordedRequest& r) {
        if (r.target == "/start") {
            return LoopbackServer::Make(302, "moved", {"Location: /final", "Set-Cookie: hop=1; Path=/"});
        }
        return LoopbackServer::Make(200, "final cookie=" + r.Header("Cookie"), {"Set-Cookie: end=2"});
    });

    http::Request refused = Req("/start");
    refused.noRedirect = true;
    // noRedirect returns the 302 itself, Location and body intact, after one request.
    const http::Response first = http::Send(refused);
    EXPECT_EQ(first.body, "moved");
    EXPECT_NE(first.responseHeaders.find("\r\nLocation: /final\r\n"), std::string::npos);
    EXPECT_EQ(first.responseCookies, "hop=1");
    EXPECT_EQ(server_.Requests().size(), 1u);

    // The refused run stored hop=1; clearing it shows the cookie on the last hop came from the
    // followed redirect.
    store_.Clear();
    const http::Response followed = http::Send(Req("/start"));
    EXPECT_EQ(followed.body, "final cookie=hop=1");
    // responseCookies and responseHeaders describe the last hop only, while the store keeps
    // cookies from every hop.
    EXPECT_EQ(followed.responseCookies, "end=2");
    EXPECT_EQ(followed.responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "hop=1; end=2");
    const auto requests = server_.Requests();
    // Three in all: one from the refused run, which was not cleared, and two now.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].requestLine, "GET /final HTTP/1.1");
}

TEST_F(EngineTest, RedirectKeepsOrDropsThePostByStatus) {
    struct Case {
        int status;
        std::string finalLine;
        std::string finalBody;
    };
    // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat the POST with
    // its body.
    const Case cases[] = {
        {301, "GET /final HTTP/1.1", ""},     {302, "GET /final HTTP/1.1", ""},     {303, "GET /final HTTP/1.1", ""},
        {307, "POST /final HTTP/1.1", "a=1"}, {308, "POST /final HTTP/1.1", "a=1"},
    };
    for (const Case& c : cases) {
        // c is captured by reference; Send finishes before the loop moves on, and the next Serve
        // replaces the handler.
        Serve([&](const RecordedRequest& r) {
            return r.target == "/final" ? LoopbackServer::Make(200, "done")
                                        : LoopbackServer::Make(c.status, "", {"Location: /final"});
        });
        server_.ClearRequests();
        http::Request request = Req("/form");
        request.method = 1;
        request.postText = "a=1";
        EXPECT_EQ(http::Send(request).body, "done") << c.status;
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].requestLine, c.finalLine);
        EXPECT_EQ(requests[1].body, c.finalBody);
    }
}

TEST_F(EngineTest, SuppliedCookieTextFollowsRedirectsWithinTheSiteOnly) {
    struct Case {
        std::string location;
        std::size_t requests;
        std::string finalCookie;
    };
    // The supplied cookie text follows a relative Location. To localhost, another host name for
    // the same server, it is dropped. A non-http Location is not followed, and the 302 is the
    // answer.
    const Case cases[] = {
        {"/final", 2, "a=1"},
        {"http://localhost:" + std::to_string(server_.Port()) + "/final", 2, ""},
        // Not followed at all: the redirect is the answer.
        {"ftp://127.0.0.1/final", 1, "a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Serve([&](const RecordedRequest& r) {
            return r.target == "/final" ? LoopbackServer::Make(200, "final")
                                        : LoopbackServer::Make(302, "moved", {"Location: " + c.location});
        });
        server_.ClearRequests();
        http::Request request = Req("/start");
        request.cookiesSupplied = true;
        request.cookies = "a=1";
        EXPECT_EQ(http::Send(request).body, c.requests == 1 ? "moved" : "final");
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests.back().Header("Cookie"), c.finalCookie);
    }
}

TEST_F(EngineTest, EndlessRedirectsEndWithTheLastRedirectAnswer) {
    Serve([](const RecordedRequest&) { return LoopbackServer::Make(302, "again", {"Location: /loop"}); });
    const http::Response response = http::Send(Req("/loop"));
    EXPECT_TRUE(response.opened);
    EXPECT_EQ(response.body, "again");
    // Eleven requests: the first and ten followed hops, after which the last 302 is returned as
    // the answer.
    EXPECT_EQ(server_.Requests().size(), 11u);
}

// Binding port 0 lets the kernel pick a free port; closing the socket leaves nothing listening, so
// a connect to it is refused.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(EngineTest, FailedSendGivesEmptyBodyAndBlankHeaders) {
    struct Case {
        const char* name;
        std::string url;
    };
    // Refused, and a connection closed without an answer.
    Serve([](const RecordedRequest&) { return RawResponse{"", true, false}; });
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"},
        {"no answer", server_.Url("/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request = Req("/");
        request.url = c.url;
        const http::Response response = http::Send(request);
        // A failed send still reports opened, with an empty body, 5000 spaces as the header text,
        // no cookies, and sentHeaders set to the block it completed.
        EXPECT_TRUE(response.opened);
        EXPECT_FALSE(response.cancelled);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(response.responseHeaders, std::string(5000, ' '));
        EXPECT_EQ(response.responseCookies, "");
        EXPECT_EQ(response.sentHeaders, "Accept: */*\r\nReferer: " + c.url + "\r\n" + kDefaultBlockTail);
    }
}

TEST_F(EngineTest, AddressesLibcurlCannotUseMakeNoRequest) {
    // A non-http scheme, file access, a missing host and a space in the host are all refused
    // before any header is built, so opened stays false and sentHeaders empty.
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http:///x", "http://a b/"}) {
        http::Request request = Req("/");
        request.url = url;
        const http::Response response = http::Send(request);
        EXPECT_FALSE(response.opened) << url;
        EXPECT_EQ(response.sentHeaders, "") << url;
    }
}

TEST_F(EngineTest, AddressWithoutSchemeIsPlainHttp) {
    http::Request request = Req("/");
    // Host and port only; the request still arrives as a plain GET.
    request.url = server_.HostPort() + "/plain";
    EXPECT_EQ(http::Send(request).body, "ok");
    EXPECT_EQ(server_.Requests().at(0).requestLine, "GET /plain HTTP/1.1");
}

TEST_F(EngineTest, CancelEndsAHeldAnswerAtOnceAndChangesNothing) {
    // The first hop sets a cookie; the second is never answered.
    Serve([](const RecordedRequest& r) {
        if (r.target == "/start") {
            return LoopbackServer::Make(302, "", {"Location: /held", "Set-Cookie: hop=1"});
        }
        return RawResponse{"", false, true};
    });
    http::CancelToken token;
    http::Request request = Req("/start");
    request.cancel = &token;
    // Written by the canceller and read only after join, which orders the two.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        // Waits until the held second hop has arrived, so the cancel lands while Send is blocked
        // on it.
        server_.WaitForRequests(2);
        cancelledAt = std::chrono::steady_clock::now();
        token.Cancel();
    });
    const http::Response response = http::Send(request);
    const auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();
    const auto latency = returnedAt - cancelledAt;

    std::printf("cancel latency: %.3f ms\n", std::chrono::duration<double, std::milli>(latency).count());
    // Never answered: without the cancel it would wait for ever.
    EXPECT_LT(latency, std::chrono::seconds(30));
    EXPECT_TRUE(response.cancelled);
    EXPECT_FALSE(response.opened);
    EXPECT_EQ(response.body, "");
    // The first hop's answer arrived in full, yet the cancelled Send leaves the store empty.
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "");

    // The connection left behind does not disturb the next request on this thread.
    Serve([](const RecordedRequest&) { return LoopbackServer::Make(200, "next"); });
    // Same thread, so this Send runs where the held connection was left.
    EXPECT_EQ(http::Send(Req("/again")).body, "next");
}

TEST_F(EngineTest, AlreadyCancelledTokenSendsNothing) {
    http::CancelToken token;
    token.Cancel();
    http::Request request = Req("/");
    request.cancel = &token;
    const http::Response response = http::Send(request);
    EXPECT_TRUE(response.cancelled);
    EXPECT_FALSE(response.opened);
    // No connection was made: the cancelled token stops Send before it connects.
    EXPECT_EQ(server_.ConnectionCount(), 0);
}

TEST_F(EngineTest, ConnectionsAreKeptPerThread) {
    EXPECT_EQ(http::Send(Req("/1")).body, "ok");
    EXPECT_EQ(http::Send(Req("/2")).body, "ok");
    // Both requests on this thread share one connection.
    EXPECT_EQ(server_.ConnectionCount(), 1);

    // Another thread never borrows this thread's open connection.
    std::thread other([&] { EXPECT_EQ(http::Send(Req("/3")).body, "ok"); });
    other.join();
    // The other thread's request adds a second connection of its own.
    EXPECT_EQ(server_.ConnectionCount(), 2);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_NE(requests[2].connection, requests[0].connection);
}

TEST_F(EngineTest, ProxyGetsTheWholeAddress) {
    http::Request request = Req("/");
    request.url = "http://quorvane.invalid/x?y=1";
    // The server acts as proxy: the request line carries the whole address and Host names its
    // host, which the client need not resolve.
    request.proxy = server_.HostPort();
    EXPECT_EQ(http::Send(request).body, "ok");
    EXPECT_EQ(server_.Requests().at(0).raw, "GET http://quorvane.invalid/x?y=1 HTTP/1.1\r\nHost: quorvane.invalid\r\n"
                                            "User-Agent: " +
                                                std::string(http::kDefaultAgent) + "\r\nAccept: */*\r\nReferer: " +
                                                request.url + "\r\n" + kDefaultBlockTail + "\r\n\r\n");
}

// ---- Hostile answers ----

// A server that answers every connection with a header block and then body bytes without end,
// until the client goes away.
class EndlessServer {
public:
    // Binds port 0 on loopback for a free port, then serves a single connection on its thread. It
    // reads the request once, sends a head with "Connection: close" and no length, then sends 64
    // KiB chunks until a send fails because the client went away. MSG_NOSIGNAL turns that failure
    // into an error return rather than SIGPIPE.
    EndlessServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listen_, 4);
        thread_ = std::thread([this] {
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            char request[4096];
            (void)recv(fd, request, sizeof request, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(64 * 1024, 'x');
            while (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
                sent_ += chunk.size();
            }
            close(fd);
        });
    }
    // Shutting down the listening socket makes a thread still blocked in accept return, so join
    // does not hang when no client came.
    ~EndlessServer() {
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/endless"; }
    std::size_t Sent() const { return sent_; }

private:
    int listen_ = -1;
    int port_ = 0;
    // Atomic because the server thread adds to it while the test reads it.
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST_F(EngineTest, EndlessBodyIsAFailedSendPastTheCap) {
    EndlessServer endless;
    http::Request request = Req("/");
    request.url = endless.Url();
    const http::Response response = http::Send(request);
    // Past kMaxAnswerBytes the answer becomes a failed send: opened, not cancelled, empty body and
    // the 5000-space header text.
    EXPECT_TRUE(response.opened);
    EXPECT_FALSE(response.cancelled);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.responseHeaders, std::string(5000, ' '));
    // Shows the client read close to the cap before giving up, not that it stopped early.
    EXPECT_GE(endless.Sent(), http::kMaxAnswerBytes - 1024 * 1024);
}

TEST_F(EngineTest, HeaderBlockCutShortByTheServerIsAFailedSend) {
    Serve([](const RecordedRequest&) {
        // The head has no empty line to end it, so the block is incomplete.
        return RawResponse{"HTTP/1.1 200 X\r\nSet-Cookie: cut=1\r\nX-Partial: par", true, false};
    });
    const http::Response response = http::Send(Req("/cut"));
    EXPECT_TRUE(response.opened);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.responseHeaders, std::string(5000, ' '));
    // The Set-Cookie in the cut block is neither reported nor stored.
    EXPECT_EQ(response.responseCookies, "");
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "");
}

TEST_F(EngineTest, CookiesWithControlBytesReachNoRequestLine) {
    // CR, SOH, ESC and DEL in a value each drop that line; only ok=1 comes through.
    const char* lines[] = {"Set-Cookie: inj=a\rX-Injected: 1; Path=/", "Set-Cookie: soh=\x01",
                           "Set-Cookie: esc=\x1b[1m", "Set-Cookie: del=\x7f; Path=/", "Set-Cookie: ok=1; Path=/"};
    Serve([&](const RecordedRequest& r) {
        if (r.target == "/set") {
            return LoopbackServer::Make(200, "set", std::vector<std::string>(std::begin(lines), std::end(lines)));
        }
        return LoopbackServer::Make(200, "next");
    });
    for (const bool supplied : {true, false}) {
        SCOPED_TRACE(supplied ? "cookie text" : "store");
        store_.Clear();
        http::Request request = Req("/set");
        request.cookiesSupplied = supplied;
        const http::Response response = http::Send(request);
        EXPECT_EQ(response.body, "set");
        EXPECT_EQ(response.responseCookies, "ok=1");
        // With cookie text supplied the store learns nothing; the store run, last in the loop,
        // leaves ok=1 for the next request.
        EXPECT_EQ(store_.CookieHeader(server_.Url("/")), supplied ? "" : "ok=1");
    }
    server_.ClearRequests();
    http::Send(Req("/next"));
    const std::string raw = server_.Requests().at(0).raw;
    // No text from the dropped cookies reaches the next request.
    EXPECT_EQ(raw.find("X-Injected"), std::string::npos);
    EXPECT_EQ(server_.Requests().at(0).Header("Cookie"), "ok=1");
}

TEST_F(EngineTest, CallersHostLineGoesToTheFirstHostOnly) {
    struct Case {
        std::string location;
        std::string finalHost;
        bool foreign;
    };
    // Used to build a localhost Location that reaches the same server under another name.
    const std::string port = std::to_string(server_.Port());
    const Case cases[] = {
        {"/final", "first.example", false},
        {"http://localhost:" + port + "/final", "localhost:" + port, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Serve([&](const RecordedRequest& r) {
            return r.target == "/final" ? LoopbackServer::Make(200, "final", {"Set-Cookie: f=1"})
                                        : LoopbackServer::Make(302, "moved", {"Location: " + c.location});
        });
        server_.ClearRequests();
        http::Request request = Req("/start");
        request.headers = "Host: first.example";
        request.cookiesSupplied = true;
        request.cookies = "a=1";
        const http::Response response = http::Send(request);
        EXPECT_EQ(response.body, "final");
        // foreignSite is true only for the hop to the other host name.
        EXPECT_EQ(response.foreignSite, c.foreign);
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Header("Host"), "first.example");
        EXPECT_EQ(requests[1].Header("Host"), c.finalHost);
        // On the same-host hop the caller's Host line goes out again, and its text first appears
        // right after "Host: "; on the foreign hop it appears nowhere.
        EXPECT_EQ(requests[1].raw.find("first.example"),
                  c.foreign ? std::string::npos : requests[1].raw.find("Host:") + 6);
    }
}

TEST_F(EngineTest, RefererGoesToTheSameSiteOnly) {
    struct Case {
        std::string location;
        std::string headers;
        std::string finalReferer; // "" for no Referer line at all
    };
    const std::string start = "http://www.shop.example.com/start?id=1&token=abc";
    // Both the start address and the caller's Referer carry token=abc, so the checks below can see
    // whether either leaks.
    const std::string callers = "Referer: http://www.shop.example.com/p?id=1&token=abc";
    const Case cases[] = {
        {"/final", callers, "http://www.shop.example.com/p?id=1&token=abc"},
        {"http://cart.example.com/final", callers, "http://www.shop.example.com/p?id=1&token=abc"},
        {"http://cart.example.com/final", "", start},
        {"http://www.example.co.uk/final", callers, ""},
        {"http://example.com.evil.test/final", callers, ""},
        {"http://example.com.evil.test/final", "X-A: 1\r\n  referer: http://r/?token=abc", ""},
        {"http://example.com.evil.test/final", "", ""},
        // A hop to a plain address gets no Referer naming a secure one, as browsers do; the first
        // request keeps what it was given.
        {"/final", "Referer: https://www.shop.example.com/p?token=abc", ""},
        {"http://cart.example.com/final", "Referer: HTTPS://www.shop.example.com/p?token=abc", ""},
        {"/final", "X-A: 1\r\n  Referer:  https://www.shop.example.com/p?token=abc", ""},
        {"/final", "Referer: http://www.shop.example.com/https://x?token=abc",
         "http://www.shop.example.com/https://x?token=abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location + " after " + c.headers);
        Serve([&](const RecordedRequest& r) {
            return r.target.ends_with("/final") ? LoopbackServer::Make(200, "final")
                                                : LoopbackServer::Make(302, "moved", {"Location: " + c.location});
        });
        server_.ClearRequests();
        http::Request request = Req("/");
        request.url = start;
        // Through the proxy any host name reaches the loopback server.
        request.proxy = server_.HostPort();
        request.headers = c.headers;
        EXPECT_EQ(http::Send(request).body, "final");
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The first request always carries a Referer with the token.
        EXPECT_NE(requests[0].raw.find("token=abc\r\n"), std::string::npos);
        // "eferer:" matches the line whatever the case of its first letter.
        EXPECT_NE(requests[0].raw.find("eferer:"), std::string::npos);
        EXPECT_EQ(requests[1].Header("Referer"), c.finalReferer);
        if (c.finalReferer.empty()) {
            // No Referer line and no token anywhere in the second request.
            EXPECT_EQ(requests[1].raw.find("eferer"), std::string::npos);
            EXPECT_EQ(requests[1].raw.find("token="), std::string::npos);
        }
    }
}

TEST_F(EngineTest, LineBreaksInAnyHeaderTextAreRefusedBeforeSending) {
    struct Case {
        const char* name;
        std::string headers;
        bool cookiesSupplied;
        std::string cookies;
        std::string storeValue; // a cookie the store holds for the address
        std::string path;
        bool sent;
    };
    // CR, LF or NUL in the cookie text, in a caller's line or in a stored cookie each stops the
    // request. An LF in the address stops it only when the address becomes the Referer.
    const Case cases[] = {
        {"clean", "X-A: 1\r\nReferer: http://r/", true, "a=b", "", "/p", true},
        {"clean store", "", false, "", "b", "/p", true},
        {"CR LF in the cookie text", "", true, "a=b\r\nX-Injected: 1", "", "/p", false},
        {"LF in the cookie text", "", true, "a=b\nX-Injected: 1", "", "/p", false},
        {"CR in the cookie text", "", true, "a=b\rX-Injected: 1", "", "/p", false},
        {"NUL in the cookie text", "", true, std::string("a=b\0X-Injected: 1", 18), "", "/p", false},
        {"LF in a caller's line", "X-A: 1\nX-Injected: 1", true, "", "", "/p", false},
        {"CR in a caller's line", "X-A: 1\rX-Injected: 1\r\nX-B: 2", false, "", "", "/p", false},
        {"NUL in a caller's line", std::string("X-A: 1\0X-Injected: 1", 21), false, "", "", "/p", false},
        {"CR LF in a stored cookie", "", false, "", "b\r\nX-Injected: 1", "/p", false},
        {"NUL in a stored cookie", "", false, "", std::string("b\0X-Injected: 1", 16), "/p", false},
        {"LF in the address that is the Referer", "", true, "", "", "/p\nX-Injected:%201", false},
        // Given a Referer line, the address goes only on the request line, its LF percent-encoded.
        {"LF in the address only", "Referer: http://r/", true, "", "", "/p\nX-Injected:%201", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRequests();
        store_.Clear();
        if (!c.storeValue.empty()) {
            http::Cookie cookie;
            cookie.name = "s";
            cookie.value = c.storeValue;
            cookie.domain = "127.0.0.1";
            cookie.path = "/";
            store_.Upsert(cookie);
        }
        http::Request request = Req(c.path);
        request.headers = c.headers;
        request.cookiesSupplied = c.cookiesSupplied;
        request.cookies = c.cookies;
        const http::Response response = http::Send(request);
        EXPECT_TRUE(response.opened);
        EXPECT_FALSE(response.cancelled);
        // A refused request reports opened but never reaches the server, and takes the failed-send
        // form.
        EXPECT_EQ(response.body, c.sent ? "ok" : "");
        EXPECT_EQ(response.responseHeaders == std::string(5000, ' '), !c.sent);
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // A sent request must hold no injected line.
            EXPECT_EQ(requests[0].raw.find("\nX-Injected"), std::string::npos);
        }
    }
}

TEST_F(EngineTest, CancelBetweenHopsSendsNoFurtherHop) {
    http::CancelToken token;
    // Cancels from the server thread while answering /hop2, so that answer still arrives but no
    // /hop3 request follows.
    Serve([&](const RecordedRequest& r) {
        if (r.target == "/hop2") {
            token.Cancel();
        }
        const std::string next = r.target == "/hop1" ? "/hop2" : "/hop3";
        return LoopbackServer::Make(302, "", {"Location: " + next, "Set-Cookie: " + r.target.substr(1) + "=1"});
    });
    http::Request request = Req("/hop1");
    request.cancel = &token;
    const http::Response response = http::Send(request);
    EXPECT_TRUE(response.cancelled);
    EXPECT_EQ(server_.Requests().size(), 2u);
    // Neither hop's cookie is kept after the cancel.
    EXPECT_EQ(store_.CookieHeader(server_.Url("/")), "");
}

TEST_F(EngineTest, CancelDuringCookieProcessingStopsIt) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back("Set-Cookie: c" + std::to_string(i) + "=1");
    }
    Serve([&](const RecordedRequest&) { return LoopbackServer::Make(200, "ok", lines); });
    http::CancelToken token;
    int stored = 0;
    // The store's listener stands in for another thread that cancels while the lines are stored.
    store_.AddListener([&](const http::Cookie&, bool, int) {
        // Called as each cookie is stored; cancelling on the tenth stops processing of the
        // remaining ninety.
        if (++stored == 10) {
            token.Cancel();
        }
    });
    http::Request request = Req("/many");
    request.cancel = &token;
    const http::Response response = http::Send(request);
    EXPECT_TRUE(response.cancelled);
    // opened is false for a cancelled Send even though an answer arrived.
    EXPECT_FALSE(response.opened);
    EXPECT_EQ(stored, 10);
    // The ten stored before the cancel stay in the store.
    EXPECT_EQ(store_.All().size(), 10u);
}

} // namespace
