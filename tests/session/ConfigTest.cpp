#include "session/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "session/Globals.h"

namespace {

const char* const variables[] = {"QUORVANE_TRIAL_HOST",         "QUORVANE_LOGIN_HOST",    "QUORVANE_TOKEN_HOST",
                                 "QUORVANE_MOBILE_DETAIL_HOST", "QUORVANE_COOKIE_DOMAIN", "QUORVANE_MAKER_SITE_URL",
                                 "QUORVANE_LOGIN_URL"};

class ConfigTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* v : variables)
            unsetenv(v);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ConfigTest, DefaultsAreTheMarketplaceHosts) {
    EXPECT_EQ(session::TrialHost(), "try.taobao.com");
    EXPECT_EQ(session::LoginHost(), "login.taobao.com");
    EXPECT_EQ(session::TokenHost(), "comment.jianghu.taobao.com");
    EXPECT_EQ(session::MobileDetailHost(), "hws.m.taobao.com");
    EXPECT_EQ(session::CookieDomain(), "taobao.com");
    EXPECT_EQ(session::MakerSiteAddress(), "");
    EXPECT_EQ(session::LoginUrl(), "https://login.taobao.com/member/login.jhtml?redirectURL=http%3A%2F%2Ftry.taobao.com"
                                   "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN");
}

TEST_F(ConfigTest, EnvironmentOverridesAreReadAtEachCall) {
    setenv("QUORVANE_TRIAL_HOST", "127.0.0.1:8081", 1);
    setenv("QUORVANE_LOGIN_HOST", "127.0.0.1:8082", 1);
    setenv("QUORVANE_TOKEN_HOST", "127.0.0.1:8083", 1);
    setenv("QUORVANE_MOBILE_DETAIL_HOST", "127.0.0.1:8084", 1);
    setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
    setenv("QUORVANE_MAKER_SITE_URL", "http://127.0.0.1:8085/", 1);

    EXPECT_EQ(session::TrialHost(), "127.0.0.1:8081");
    EXPECT_EQ(session::LoginHost(), "127.0.0.1:8082");
    EXPECT_EQ(session::TokenHost(), "127.0.0.1:8083");
    EXPECT_EQ(session::MobileDetailHost(), "127.0.0.1:8084");
    EXPECT_EQ(session::CookieDomain(), "127.0.0.1");
    EXPECT_EQ(session::MakerSiteAddress(), "http://127.0.0.1:8085/");
    EXPECT_EQ(session::LoginUrl(), "https://127.0.0.1:8082/member/login.jhtml?redirectURL=http%3A%2F%2F127.0.0.1:8081"
                                   "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN");

    setenv("QUORVANE_LOGIN_URL", "http://127.0.0.1:8082/login", 1);
    EXPECT_EQ(session::LoginUrl(), "http://127.0.0.1:8082/login");
    unsetenv("QUORVANE_TRIAL_HOST");
    EXPECT_EQ(session::TrialHost(), "try.taobao.com");
}

TEST(GlobalsTest, ReleaseEmptiesTheSharedTexts) {
    session::SessionCookies.Set("a=1");
    session::RequestToken.Set("tok");
    session::MakerSiteUrl.Set("http://maker/");
    EXPECT_EQ(session::RequestToken.Get(), "tok");

    session::ReleaseGlobals();
    EXPECT_EQ(session::SessionCookies.Get(), "");
    EXPECT_EQ(session::RequestToken.Get(), "");
    EXPECT_EQ(session::MakerSiteUrl.Get(), "");
}

} // namespace
