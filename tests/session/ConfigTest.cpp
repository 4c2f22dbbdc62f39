/*
 * Checks the session settings: each host getter returns the marketplace default unless an
 * environment variable overrides it, and the variable is read again on every call. The login
 * address is built from the login and trial hosts unless a whole address is given. Hosts and
 * addresses are judged as on this machine or not, and the overrides are listed, judged together
 * and checked for a mix of real and local hosts. The fixture clears every override before and
 * after each test, so results do not depend on test order or on the shell's environment. The
 * shared texts in the globals are emptied by one release call.
 */
#include "session/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "session/Globals.h"

namespace {

// The fixture unsets exactly these seven variables; tests declared with TEST instead of TEST_F get
// no such clearing.
const char* const variables[] = {"QUORVANE_TRIAL_HOST",         "QUORVANE_LOGIN_HOST",    "QUORVANE_TOKEN_HOST",
                                 "QUORVANE_MOBILE_DETAIL_HOST", "QUORVANE_COOKIE_DOMAIN", "QUORVANE_MAKER_SITE_URL",
                                 "QUORVANE_LOGIN_URL"};

class ConfigTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* v : variables)
            unsetenv(v);
    }
    // Reuses SetUp so the next test, fixture-based or not, starts with no overrides left behind.
    void TearDown() override { SetUp(); }
};

TEST_F(ConfigTest, DefaultsAreTheMarketplaceHosts) {
    EXPECT_EQ(session::TrialHost(), "try.taobao.com");
    EXPECT_EQ(session::LoginHost(), "login.taobao.com");
    EXPECT_EQ(session::TokenHost(), "comment.jianghu.taobao.com");
    EXPECT_EQ(session::MobileDetailHost(), "hws.m.taobao.com");
    EXPECT_EQ(session::CookieDomain(), "taobao.com");
    EXPECT_EQ(session::MakerSiteAddress(), "");
    // The default redirect target is the trial host's item page, percent-encoded inside the login
    // host's login address.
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
    // Both overridden hosts land in the built address, and the trial host's colon and port go in
    // unencoded beside the encoded slashes.
    EXPECT_EQ(session::LoginUrl(), "https://127.0.0.1:8082/member/login.jhtml?redirectURL=http%3A%2F%2F127.0.0.1:8081"
                                   "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN");

    // A whole login address outranks the one assembled from the two hosts.
    setenv("QUORVANE_LOGIN_URL", "http://127.0.0.1:8082/login", 1);
    EXPECT_EQ(session::LoginUrl(), "http://127.0.0.1:8082/login");
    // Unsetting brings the default back at the very next call, so no earlier value is cached.
    unsetenv("QUORVANE_TRIAL_HOST");
    EXPECT_EQ(session::TrialHost(), "try.taobao.com");
}

// The cases show that a host is local if it is 127 followed by three decimal octets (each 0 to
// 255, no leading zeros), localhost in any case, or ::1 bare or in brackets. An optional port from
// 1 to 65535 may follow, as may a leading dot for a cookie domain. Anything trailing is rejected,
// such as user info, a path, a fragment, a longer name, an empty port or 65536, as are short, hex
// or IPv4-mapped forms.
TEST(HostOverrideTest, OnlyThisMachineCountsAsLoopback) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:18080", true},
        {"127.255.3.4:1", true},
        {"localhost", true},
        {"LocalHost:8080", true},
        {"::1", true},
        {"[::1]", true},
        {"[::1]:65535", true},
        {".127.0.0.1", true}, // a cookie domain
        {"try.taobao.com", false},
        {"128.0.0.1", false},
        {"10.0.0.1:80", false},
        {"127.0.0.1.example.com", false},
        {"localhost.example.com", false},
        {"127.1", false},
        {"127.0.0.01", false},
        {"127.0.0.256", false},
        {"0x7f.0.0.1", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:80@example.com", false},
        {"127.0.0.1:80/x", false},
        {"example.com#127.0.0.1", false},
        {"[::1]x", false},
        {"[::2]", false},
        {"::ffff:127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(session::IsLoopbackHost(c.host), c.loopback);
    }

    // An address must start with http or https, in any case, and its host is judged as above. A
    // local-looking path, or user info marked by @ or a backslash, does not make it local.
    const struct {
        const char* url;
        bool loopback;
    } addresses[] = {
        {"http://127.0.0.1:18080/member/login.jhtml?redirectURL=http%3A%2F%2Fexample.com", true},
        {"HTTPS://localhost", true},
        {"http://[::1]:8080/login", true},
        {"http://127.0.0.1?x", true},
        {"http://example.com/127.0.0.1", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://127.0.0.1\\@example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"127.0.0.1:8080/login", false},
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(session::IsLoopbackAddress(c.url), c.loopback);
    }
}

TEST_F(ConfigTest, OverridesAreListedAndJudgedTogether) {
    // With nothing set, the list is empty and counts as staying local.
    EXPECT_TRUE(session::HostOverrides().empty());
    EXPECT_TRUE(session::HostOverridesStayLocal());

    setenv("QUORVANE_TRIAL_HOST", "127.0.0.1:8081", 1);
    setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
    setenv("QUORVANE_LOGIN_URL", "http://localhost:8082/login", 1);
    setenv("QUORVANE_MAKER_SITE_URL", "http://maker.example.com/", 1); // opens in a browser only
    setenv("QUORVANE_TOKEN_HOST", "", 1);                              // empty: the default
    // Three are counted: the trial host, the cookie domain and the login address. The maker site
    // is not listed, and the empty token host counts as unset.
    EXPECT_EQ(session::HostOverrides().size(), 3u);
    EXPECT_TRUE(session::HostOverridesStayLocal());
    // The pairs are written NAME=value, joined by a comma and a space in the order shown.
    EXPECT_EQ(session::HostOverridesText(session::HostOverrides()),
              "QUORVANE_TRIAL_HOST=127.0.0.1:8081, QUORVANE_COOKIE_DOMAIN=127.0.0.1, "
              "QUORVANE_LOGIN_URL=http://localhost:8082/login");

    // For each variable in turn, a value holding a line break makes the overrides not local. The
    // break shows as ? in the listing, so one value cannot spill onto a new line.
    for (const char* variable : {"QUORVANE_TRIAL_HOST", "QUORVANE_LOGIN_HOST", "QUORVANE_TOKEN_HOST",
                                 "QUORVANE_MOBILE_DETAIL_HOST", "QUORVANE_COOKIE_DOMAIN", "QUORVANE_LOGIN_URL"}) {
        SCOPED_TRACE(variable);
        // An unset variable is saved as empty and restored by setenv as an empty value, which the
        // token host case above shows is taken as the default.
        const std::string old = std::getenv(variable) ? std::getenv(variable) : "";
        setenv(variable, std::string(variable) == "QUORVANE_LOGIN_URL" ? "http://ex\nample.com/" : "ex\nample.com", 1);
        EXPECT_FALSE(session::HostOverridesStayLocal());
        EXPECT_NE(session::HostOverridesText(session::HostOverrides()).find("ex?ample.com"), std::string::npos);
        setenv(variable, old.c_str(), 1);
    }
    // Once every value is restored, the set counts as local again.
    EXPECT_TRUE(session::HostOverridesStayLocal());
}

// A host on this machine beside one the marketplace's real value still names: a real login would
// go to the local port. Every host set to this machine, or none, or hosts elsewhere only, is no mix.
TEST_F(ConfigTest, AMixOfRealAndLocalHostsIsSeen) {
    // Every host on this machine; the login is given by host here, not by address.
    const std::vector<std::pair<const char*, const char*>> allLocal = {
        {"QUORVANE_TRIAL_HOST", "127.0.0.1:8081"}, {"QUORVANE_LOGIN_HOST", "127.0.0.1:8082"},
        {"QUORVANE_TOKEN_HOST", "127.0.0.1:8083"}, {"QUORVANE_MOBILE_DETAIL_HOST", "127.0.0.1:8084"},
        {"QUORVANE_COOKIE_DOMAIN", "127.0.0.1"},
    };
    // Copies the all-local set minus one variable, which then stays at its marketplace default.
    const auto without = [&](const char* left) {
        std::vector<std::pair<const char*, const char*>> set;
        for (const auto& v : allLocal) {
            if (std::string(v.first) != left) {
                set.push_back(v);
            }
        }
        return set;
    };
    auto loginByAddress = without("QUORVANE_LOGIN_HOST");
    loginByAddress.push_back({"QUORVANE_LOGIN_URL", "http://127.0.0.1:8082/login"});
    // The trial host moves elsewhere while the rest stay local, so no variable keeps a real
    // default and the case is no mix.
    auto oneElsewhere = without("QUORVANE_TRIAL_HOST");
    oneElsewhere.push_back({"QUORVANE_TRIAL_HOST", "try.example.com"});
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> set;
        bool mixed;
    } cases[] = {
        {"none set", {}, false},
        {"every host on this machine", allLocal, false},
        {"the login by its address instead of its host", loginByAddress, false},
        {"hosts elsewhere only", {{"QUORVANE_TRIAL_HOST", "try.example.com"}}, false},
        {"every host set, one elsewhere", oneElsewhere, false},
        {"only the token host local", {{"QUORVANE_TOKEN_HOST", "127.0.0.1:8083"}}, true},
        {"only the login address local", {{"QUORVANE_LOGIN_URL", "http://localhost:8082/login"}}, true},
        {"all but the mobile detail host", without("QUORVANE_MOBILE_DETAIL_HOST"), true},
        {"all but the cookie domain", without("QUORVANE_COOKIE_DOMAIN"), true},
        {"all but the login", without("QUORVANE_LOGIN_HOST"), true},
        {"one elsewhere, one local, the rest real",
         {{"QUORVANE_TRIAL_HOST", "try.example.com"}, {"QUORVANE_TOKEN_HOST", "127.0.0.1:8083"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one test, so SetUp is called by hand to clear the previous row's
        // variables before the next row is set.
        SetUp();
        for (const auto& [variable, value] : c.set) {
            setenv(variable, value, 1);
        }
        EXPECT_EQ(session::HostOverridesMixRealAndLocal(), c.mixed);
    }
}

// Not a fixture test; the release both checks and undoes the values set here, so later tests see
// empty shared texts.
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
