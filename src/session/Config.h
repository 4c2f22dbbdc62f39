#pragma once

// The configured hosts and addresses. Each has the marketplace's real value by default and can be
// set through an environment variable for tests and demonstrations (a host may carry ":port").

#include <string>
#include <string_view>
#include <vector>

namespace session {

std::string TrialHost();        // QUORVANE_TRIAL_HOST
std::string LoginHost();        // QUORVANE_LOGIN_HOST
std::string TokenHost();        // QUORVANE_TOKEN_HOST
std::string MobileDetailHost(); // QUORVANE_MOBILE_DETAIL_HOST
std::string CookieDomain();     // QUORVANE_COOKIE_DOMAIN
std::string MakerSiteAddress(); // QUORVANE_MAKER_SITE_URL; "" means the usage page shipped with the program
std::string LoginUrl();         // QUORVANE_LOGIN_URL, else built from LoginHost and TrialHost

// One of the host variables above set in the environment. The maker's page is left out: it only
// opens in the user's browser and never carries the login.
struct HostOverride {
    std::string variable;
    std::string value;
    bool loopback = false; // the value names this machine only
};

// The host variables that are set now, in the order above.
std::vector<HostOverride> HostOverrides();

// True when no host variable is set or every one names this machine; only then may the remembered
// login be read or saved, since it would otherwise go, every run, to the host named.
bool HostOverridesStayLocal();

// True when a host variable names this machine while a host the program reaches keeps the
// marketplace's real value (the login host counts as set when QUORVANE_LOGIN_URL is): a real login
// would then go, with its cookies, to a port on this machine, which may be another account's.
bool HostOverridesMixRealAndLocal();

// "127.0.0.0/8", "::1" (bare or in brackets) or "localhost", each with an optional ":port"; a
// leading "." is allowed for a cookie domain. Anything more (a name, user info, a path) is not.
bool IsLoopbackHost(std::string_view host);
// An http or https address whose host is a loopback host.
bool IsLoopbackAddress(std::string_view url);

// "QUORVANE_TRIAL_HOST=127.0.0.1:18080, ..." with anything unprintable shown as "?", for notices.
std::string HostOverridesText(const std::vector<HostOverride>& overrides);

} // namespace session
