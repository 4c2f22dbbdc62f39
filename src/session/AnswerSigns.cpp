/*
 * Reads what is known of a login from two sources: a cookie store and answers from the platform.
 * The cookie header for the platform's domain is split into entries and searched for the login
 * cookie's name. KindOfPage sorts answers that are markup into login or verification pages by
 * substring markers. JudgeLogin combines the token, whether the domain gets any cookie, and
 * whether the login cookie is there into one verdict. The cookie name is read from the environment
 * on every call.
 */
#include "session/AnswerSigns.h"

#include <cstdlib>

#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "text/GbkText.h"

namespace session {

namespace {

constexpr std::size_t kTokenMax = 256;

bool ContainsAny(std::string_view answer, std::initializer_list<std::string_view> markers) {
    for (std::string_view marker : markers) {
        if (text::Contains(answer, marker, true)) {
            return true;
        }
    }
    return false;
}

// A page for a browser: its markup starts with a tag (after white space).
bool IsMarkup(std::string_view answer) {
    // An empty or all-whitespace answer is not markup and so counts as Other.
    const std::size_t start = answer.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && answer[start] == '<';
}

} // namespace

std::string LoginCookieName() {
    const char* value = std::getenv("QUORVANE_LOGIN_COOKIE");
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string("cookie2");
}

namespace {

bool HeaderHolds(const std::string& header, const std::string& name) {
    std::size_t start = 0;
    // Entries are split on "; ". The header "a=1; cookie2=x" gives "a=1" and "cookie2=x". An empty
    // header checks one empty entry, then stops.
    while (start <= header.size()) {
        std::size_t end = header.find("; ", start);
        if (end == std::string::npos) {
            end = header.size();
        }
        if (CookieEntryName(std::string_view(header).substr(start, end - start)) == name) {
            return true;
        }
        start = end + 2;
    }
    return false;
}

std::string DomainCookieHeader(const http::CookieStore& store) {
    return store.CookieHeader("http://" + CookieDomain() + "/");
}

} // namespace

bool StoreHoldsLogin(const http::CookieStore& store) {
    return HeaderHolds(DomainCookieHeader(store), LoginCookieName());
}

PageKind KindOfPage(std::string_view answer) {
    if (!IsMarkup(answer)) {
        return PageKind::Other;
    }
    // A password field, or a form bound for the login address.
    if (ContainsAny(answer, {"type=\"password\"", "type='password'", "type=password", "/member/login.jhtml"})) {
        return PageKind::Login;
    }
    // A captcha, named so or as "验证码" (in GBK or in UTF-8).
    if (ContainsAny(answer, {"captcha", "验证码", "\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81"})) {
        return PageKind::Verification;
    }
    return PageKind::Other;
}

bool UsableToken(std::string_view token) {
    // "abc123" passes, "<html>" fails on its first byte, and any token longer than 256 bytes
    // fails.
    if (token.empty() || token.size() > kTokenMax) {
        return false;
    }
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses space, controls, every non-ASCII byte, and the characters that open markup or
        // JSON.
        if (byte <= 0x20 || byte >= 0x7F || c == '<' || c == '>' || c == '{' || c == '"') {
            return false;
        }
    }
    return true;
}

LoginVerdict JudgeLogin(const LoginSigns& signs) {
    // An unusable token or no cookie for the domain decides NotLoggedIn, whatever the login cookie
    // says.
    if (!UsableToken(signs.token) || !signs.domainCookies) {
        return LoginVerdict::NotLoggedIn;
    }
    return signs.loginCookie ? LoginVerdict::LoggedIn : LoginVerdict::LoginCookieUnseen;
}

LoginSigns ReadLoginSigns(const http::CookieStore& store, std::string_view token) {
    const std::string header = DomainCookieHeader(store);
    // `domainCookies` means only that the header is not empty.
    return {!header.empty(), HeaderHolds(header, LoginCookieName()), token};
}

} // namespace session
