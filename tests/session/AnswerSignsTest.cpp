// The signs of a missing or expired login: the login cookie in the store, and answers that are a
// page for a person where data was expected.

#include "session/AnswerSigns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/CookieStore.h"
#include "support/Simulator.h"

namespace {

using session::PageKind;
using testing_support::Simulator;

// Keeps what follows the first blank line (CRLF CRLF), so only the body of a simulated answer is
// judged.
std::string Body(const testing_support::RawResponse& answer) {
    return answer.bytes.substr(answer.bytes.find("\r\n\r\n") + 4);
}

// A form whose action is the login address is a login page even after leading whitespace. A JSON
// answer that only mentions a password field, a bare token, an empty body and an error status page
// are all Other.
TEST(AnswerSigns, TellsPagesForAPersonFromData) {
    struct Case {
        const char* name;
        std::string answer;
        PageKind kind;
    };
    const Case cases[] = {
        {"simulator's login page", Body(Simulator::LoginPageAnswer()), PageKind::Login},
        {"form bound for the login address", "\r\n <html><form action=\"/member/login.jhtml\"></form></html>",
         PageKind::Login},
        {"simulator's verification page", Body(Simulator::VerificationPageAnswer()), PageKind::Verification},
        {"GBK verification text", "<div>请输入验证码</div>", PageKind::Verification},
        {"listing", Simulator(0).CategoryPageBody(6, 1), PageKind::Other},
        {"apply answer naming a password", "{\"message\":\"type=\\\"password\\\"\"}", PageKind::Other},
        {"token", "simtoken0123456789", PageKind::Other},
        {"empty", "", PageKind::Other},
        {"error page", Body(Simulator::StatusAnswer(502)), PageKind::Other},
    };
    // The streamed case name identifies the failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(session::KindOfPage(c.answer), c.kind) << c.name;
    }
}

// Per the rows, the default login cookie is cookie2 as an exact name. It counts when set for the
// domain from a sub-domain or host-only on the domain itself, and not under another domain or a
// path other than the root.
TEST(AnswerSigns, TheStoreHoldsALoginWhenItHasTheLoginCookieForTheDomain) {
    // The domain is set and the name override cleared, so the default cookie name applies.
    setenv("QUORVANE_COOKIE_DOMAIN", "taobao.com", 1);
    unsetenv("QUORVANE_LOGIN_COOKIE");
    struct Case {
        const char* url;
        const char* setCookie;
        bool login;
    };
    const Case cases[] = {
        {"https://login.taobao.com/", "cookie2=1f2e; Domain=.taobao.com; Path=/; HttpOnly", true},
        {"http://taobao.com/", "cookie2=1f2e; Path=/", true},
        {"http://taobao.com/", "_tb_token_=visitor; Path=/", false},
        {"http://taobao.com/", "xcookie2=1; Path=/", false},
        {"http://www.tmall.com/", "cookie2=1; Domain=tmall.com; Path=/", false},
        {"http://taobao.com/", "cookie2=1; Path=/other", false},
    };
    for (const Case& c : cases) {
        // A fresh store for each row keeps an earlier row's cookie from deciding a later one.
        http::CookieStore store;
        // Stops if the store refuses the header, since an empty store would test nothing.
        ASSERT_TRUE(store.SetFromHeader(c.url, c.setCookie)) << c.setCookie;
        EXPECT_EQ(session::StoreHoldsLogin(store), c.login) << c.url << " " << c.setCookie;
    }
    // Named as the login cookie, the visitor cookie rejected above now counts, so the name is read
    // when the check runs.
    setenv("QUORVANE_LOGIN_COOKIE", "_tb_token_", 1);
    http::CookieStore visitor;
    ASSERT_TRUE(visitor.SetFromHeader("http://taobao.com/", "_tb_token_=visitor; Path=/"));
    EXPECT_TRUE(session::StoreHoldsLogin(visitor));
    // Both variables are removed so later tests see the defaults.
    unsetenv("QUORVANE_LOGIN_COOKIE");
    unsetenv("QUORVANE_COOKIE_DOMAIN");
}

// Per the rows, a usable token is non-empty, at most 256 bytes and free of spaces, markup, braces,
// quotes and non-ASCII bytes; dots, dashes, underscores and equals signs are allowed.
TEST(AnswerSigns, ATokenIsUsableOnlyWhenThePlatformCouldHaveIssuedIt) {
    struct Case {
        std::string token;
        bool usable;
    };
    const Case cases[] = {
        {"simtoken0123456789", true},   {"a-b_c.d=e", true},    {"", false},       {"<html>", false},
        {"{\"error\":1}", false},       {"tok\xB5\xC7", false}, {"tok en", false}, {std::string(256, 'x'), true},
        {std::string(257, 'x'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session::UsableToken(c.token), c.usable) << c.token;
    }
}

// The one judgement of the window and the unattended run, from what the store holds for the
// platform's domain and the token answer.
TEST(AnswerSigns, TheLoginIsJudgedFromTheStoreAndTheTokenAnswer) {
    setenv("QUORVANE_COOKIE_DOMAIN", "taobao.com", 1);
    unsetenv("QUORVANE_LOGIN_COOKIE");
    using session::LoginVerdict;
    const std::string token = "simtoken0123456789";
    const std::string loginPage = "<html><form action=\"/member/login.jhtml\"></form></html>";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> cookies; // url, Set-Cookie
        std::string token;
        LoginVerdict verdict;
    };
    const Case cases[] = {
        {"login cookie and token",
         {{"https://login.taobao.com/", "cookie2=1f2e; Domain=.taobao.com; Path=/"}},
         token,
         LoginVerdict::LoggedIn},
        {"other names and a token",
         {{"https://login.taobao.com/", "sid=7; Domain=taobao.com; Path=/"}, {"http://taobao.com/", "t=1"}},
         token,
         LoginVerdict::LoginCookieUnseen},
        {"login cookie, empty token", {{"http://taobao.com/", "cookie2=1; Path=/"}}, "", LoginVerdict::NotLoggedIn},
        {"login cookie, a page for a token",
         {{"http://taobao.com/", "cookie2=1; Path=/"}},
         loginPage,
         LoginVerdict::NotLoggedIn},
        {"other names, a page for a token",
         {{"http://taobao.com/", "sid=1; Path=/"}},
         loginPage,
         LoginVerdict::NotLoggedIn},
        {"empty store, a token", {}, token, LoginVerdict::NotLoggedIn},
        {"cookies of another domain only, a token",
         {{"http://www.tmall.com/", "cookie2=1; Domain=tmall.com; Path=/"}},
         token,
         LoginVerdict::NotLoggedIn},
        // A host-only cookie of a sub-domain is not sent to the platform's domain.
        {"a sub-domain's own cookie only, a token",
         {{"https://login.taobao.com/", "cookie2=1; Path=/"}},
         token,
         LoginVerdict::NotLoggedIn},
        {"login cookie under another path, a token",
         {{"http://taobao.com/", "cookie2=1; Path=/other"}},
         token,
         LoginVerdict::NotLoggedIn},
    };
    for (const Case& c : cases) {
        // Labels every failure in this row, the nested ASSERT included, with the case name.
        SCOPED_TRACE(c.name);
        http::CookieStore store;
        for (const auto& [url, setCookie] : c.cookies) {
            ASSERT_TRUE(store.SetFromHeader(url, setCookie)) << setCookie;
        }
        // The token text is kept as given, checked on the next line, and the verdict is then drawn
        // from the signs alone.
        const session::LoginSigns signs = session::ReadLoginSigns(store, c.token);
        EXPECT_EQ(signs.token, c.token);
        // LoggedIn needs the login cookie and a usable token. Domain cookies under other names
        // plus a usable token give LoginCookieUnseen. An unusable token, or no cookies sent to the
        // domain's root, gives NotLoggedIn.
        EXPECT_EQ(session::JudgeLogin(signs), c.verdict);
    }
    // The cookie's name is a setting: named so, the same store is a login.
    setenv("QUORVANE_LOGIN_COOKIE", "sid", 1);
    http::CookieStore other;
    ASSERT_TRUE(other.SetFromHeader("http://taobao.com/", "sid=1; Path=/"));
    EXPECT_EQ(session::JudgeLogin(session::ReadLoginSigns(other, token)), LoginVerdict::LoggedIn);
    // Removes both variables so later tests see the defaults.
    unsetenv("QUORVANE_LOGIN_COOKIE");
    unsetenv("QUORVANE_COOKIE_DOMAIN");
}

} // namespace
