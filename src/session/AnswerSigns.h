#pragma once

// Signs of what the platform thinks of the session: the cookie its login leaves in the store, and
// answers that are a page for a person (the login page, a verification page) where the program
// expected data. They only explain an outcome to the user; no request depends on them.

#include <string>
#include <string_view>

namespace http {
class CookieStore;
}

namespace session {

// The cookie the platform's login sets (QUORVANE_LOGIN_COOKIE; "cookie2" by default).
std::string LoginCookieName();

// The store holds the login cookie for "http://" + CookieDomain().
bool StoreHoldsLogin(const http::CookieStore& store);

enum class PageKind {
    Other,        // data, an empty answer, or a page of no kind below
    Login,        // the login page: the platform no longer knows the session
    Verification, // the platform asks a person to prove they are one (captcha, slider)
};

// What kind of page an answer is; only markup is judged, so data never passes for a page.
PageKind KindOfPage(std::string_view answer);

} // namespace session
