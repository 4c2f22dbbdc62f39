#include "session/Config.h"

#include <cstdlib>

namespace session {

namespace {

// Read on every call, so that a test can set the variable just before the code under test runs.
std::string Setting(const char* variable, std::string fallback) {
    const char* value = std::getenv(variable);
    return (value && *value) ? std::string(value) : fallback;
}

} // namespace

std::string TrialHost() {
    return Setting("QUORVANE_TRIAL_HOST", "try.taobao.com");
}

std::string LoginHost() {
    return Setting("QUORVANE_LOGIN_HOST", "login.taobao.com");
}

std::string TokenHost() {
    return Setting("QUORVANE_TOKEN_HOST", "comment.jianghu.taobao.com");
}

std::string MobileDetailHost() {
    return Setting("QUORVANE_MOBILE_DETAIL_HOST", "hws.m.taobao.com");
}

std::string CookieDomain() {
    return Setting("QUORVANE_COOKIE_DOMAIN", "taobao.com");
}

std::string MakerSiteAddress() {
    return Setting("QUORVANE_MAKER_SITE_URL", "");
}

std::string LoginUrl() {
    return Setting("QUORVANE_LOGIN_URL", "https://" + LoginHost() +
                                             "/member/login.jhtml?redirectURL=" + "http%3A%2F%2F" + TrialHost() +
                                             "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN");
}

} // namespace session
