// The signs of a missing or expired login: the login cookie in the store, and answers that are a
// page for a person where data was expected.

#include "session/AnswerSigns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/CookieStore.h"
#include "support/Simulator.h"

namespace {

using session::PageKind;
using testing_support::Simulator;

std::string Body(const testing_support::RawResponse& answer) {
    return answer.bytes.substr(answer.bytes.find("\r\n\r\n") + 4);
}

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
    for (const Case& c : cases) {
        EXPECT_EQ(session::KindOfPage(c.answer), c.kind) << c.name;
    }
}

TEST(AnswerSigns, TheStoreHoldsALoginWhenItHasTheLoginCookieForTheDomain) {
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
        http::CookieStore store;
        ASSERT_TRUE(store.SetFromHeader(c.url, c.setCookie)) << c.setCookie;
        EXPECT_EQ(session::StoreHoldsLogin(store), c.login) << c.url << " " << c.setCookie;
    }
    setenv("QUORVANE_LOGIN_COOKIE", "_tb_token_", 1);
    http::CookieStore visitor;
    ASSERT_TRUE(visitor.SetFromHeader("http://taobao.com/", "_tb_token_=visitor; Path=/"));
    EXPECT_TRUE(session::StoreHoldsLogin(visitor));
    unsetenv("QUORVANE_LOGIN_COOKIE");
    unsetenv("QUORVANE_COOKIE_DOMAIN");
}

} // namespace
