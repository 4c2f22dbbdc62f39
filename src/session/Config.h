#pragma once

// The configured hosts and addresses. Each has the marketplace's real value by default and can be
// set through an environment variable for tests and demonstrations (a host may carry ":port").

#include <string>

namespace session {

std::string TrialHost();        // QUORVANE_TRIAL_HOST
std::string LoginHost();        // QUORVANE_LOGIN_HOST
std::string TokenHost();        // QUORVANE_TOKEN_HOST
std::string MobileDetailHost(); // QUORVANE_MOBILE_DETAIL_HOST
std::string CookieDomain();     // QUORVANE_COOKIE_DOMAIN
std::string MakerSiteAddress(); // QUORVANE_MAKER_SITE_URL; "" means the usage page shipped with the program
std::string LoginUrl();         // QUORVANE_LOGIN_URL, else built from LoginHost and TrialHost

} // namespace session
