#include "session/AnswerSigns.h"

#include <cstdlib>

#include "http/CookieStore.h"
#include "session/Config.h"
#include "session/Cookies.h"
#include "text/GbkText.h"

namespace session {

namespace {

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
    const std::size_t start = answer.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && answer[start] == '<';
}

} // namespace

std::string LoginCookieName() {
    const char* value = std::getenv("QUORVANE_LOGIN_COOKIE");
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string("cookie2");
}

bool StoreHoldsLogin(const http::CookieStore& store) {
    const std::string name = LoginCookieName();
    const std::string header = store.CookieHeader("http://" + CookieDomain() + "/");
    std::size_t start = 0;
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

} // namespace session
