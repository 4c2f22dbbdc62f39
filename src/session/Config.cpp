/*
 * Resolves the platform's hosts and addresses from environment variables with built-in defaults,
 * read anew on each call, and judges whether overrides point at this machine. A loopback host is
 * localhost, a strictly spelled 127.x.y.z, or ::1, bare or in brackets, each optionally with a
 * port. HostOverrides lists every set variable with that judgement. The remaining functions
 * summarize the list: whether all overrides are local, whether local ones are mixed with real
 * hosts, and a printable text.
 */
#include "session/Config.h"

#include <cstdlib>

namespace session {

namespace {

// Read on every call, so that a test can set the variable just before the code under test runs.
std::string Setting(const char* variable, std::string fallback) {
    const char* value = std::getenv(variable);
    // A variable set to the empty string counts as unset.
    return (value && *value) ? std::string(value) : fallback;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool IsPort(std::string_view text) {
    // The length check comes before stoul so that no value can overflow. "65535" passes, "65536"
    // fails, and "080" passes, since leading zeros are allowed here.
    return AllDigits(text) && text.size() <= 5 && std::stoul(std::string(text)) <= 65535;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // ASCII letters only; other bytes compare as they are.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Four decimal parts of at most 255 without leading zeros, the first 127: the only spelling taken
// (the resolver would also read "127.1" or octal parts, which a person setting a host does not mean).
bool IsLoopbackIpv4(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (parts.size() != 4 || parts[0] != "127") {
        return false;
    }
    for (std::string_view part : parts) {
        if (!AllDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
    }
    return true;
}

bool IsLoopbackName(std::string_view name) {
    return EqualsNoCase(name, "localhost") || IsLoopbackIpv4(name);
}

} // namespace

bool IsLoopbackHost(std::string_view host) {
    // A single leading dot, as in ".localhost", is dropped before judging.
    if (!host.empty() && host.front() == '.') {
        host.remove_prefix(1);
    }
    if (host == "::1") {
        return true;
    }
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        // "[::1]:8080" and "[::1]" pass; "[::1]x" fails.
        if (close == std::string_view::npos || host.substr(1, close - 1) != "::1") {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
    }
    // The split is at the first colon, so a host with a second colon fails IsPort.
    const std::size_t colon = host.find(':');
    if (colon == std::string_view::npos) {
        return IsLoopbackName(host);
    }
    return IsLoopbackName(host.substr(0, colon)) && IsPort(host.substr(colon + 1));
}

bool IsLoopbackAddress(std::string_view url) {
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return false;
    }
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
        return false;
    }
    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User info, a backslash or anything else beyond host and port fails the host check.
    return IsLoopbackHost(authority);
}

namespace {

struct HostVariable {
    const char* name;
    bool address; // a whole address rather than a host
};

constexpr HostVariable kHostVariables[] = {
    {"QUORVANE_TRIAL_HOST", false},         {"QUORVANE_LOGIN_HOST", false},    {"QUORVANE_TOKEN_HOST", false},
    {"QUORVANE_MOBILE_DETAIL_HOST", false}, {"QUORVANE_COOKIE_DOMAIN", false}, {"QUORVANE_LOGIN_URL", true},
};

} // namespace

std::vector<HostOverride> HostOverrides() {
    std::vector<HostOverride> set;
    for (const HostVariable& variable : kHostVariables) {
        const char* value = std::getenv(variable.name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        // QUORVANE_LOGIN_URL is judged as a whole address; the others are judged as hosts.
        set.push_back({variable.name, value, variable.address ? IsLoopbackAddress(value) : IsLoopbackHost(value)});
    }
    return set;
}

bool HostOverridesStayLocal() {
    // True when no variable is set at all.
    for (const HostOverride& o : HostOverrides()) {
        if (!o.loopback) {
            return false;
        }
    }
    return true;
}

bool HostOverridesMixRealAndLocal() {
    bool local = false;
    bool loginSet = false;
    std::size_t hostsSet = 0;
    for (const HostOverride& o : HostOverrides()) {
        local = local || o.loopback;
        if (o.variable == "QUORVANE_LOGIN_HOST" || o.variable == "QUORVANE_LOGIN_URL") {
            loginSet = true;
        } else {
            ++hostsSet;
        }
    }
    // Trial, token, mobile detail and cookie domain, and the login by either of its variables.
    return local && !(loginSet && hostsSet == 4);
}

std::string HostOverridesText(const std::vector<HostOverride>& overrides) {
    std::string text;
    for (const HostOverride& o : overrides) {
        if (!text.empty()) {
            text += ", ";
        }
        text += o.variable + "=";
        for (char c : o.value) {
            // Bytes outside printable ASCII are shown as '?'.
            text += (c >= 0x20 && c < 0x7f) ? c : '?';
        }
    }
    return text;
}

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
    // The default is built from LoginHost and TrialHost at call time, so overriding either changes
    // it. The redirect target after "redirectURL=" is percent-encoded.
    return Setting("QUORVANE_LOGIN_URL", "https://" + LoginHost() +
                                             "/member/login.jhtml?redirectURL=" + "http%3A%2F%2F" + TrialHost() +
                                             "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN");
}

} // namespace session
