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

// A token the platform could have issued: 1 to 256 printable ASCII characters, none of which
// starts markup. An error or login page in its place means the session is no longer accepted.
bool UsableToken(std::string_view token);

// What is known of the login once the token has been asked for.
struct LoginSigns {
    bool domainCookies = false; // the store sends at least one cookie to the platform's domain
    bool loginCookie = false;   // the cookie named by LoginCookieName() is among them
    std::string_view token;     // the token answer as it came
};

enum class LoginVerdict {
    LoggedIn,
    // Everything speaks for a login but the named cookie is not there: the platform may name its
    // cookies otherwise, so this is no sign of a missing login.
    LoginCookieUnseen,
    // Certain: the token answer is empty or a page, or the platform's domain got no cookie at all.
    NotLoggedIn,
};

// The one judgement of a login, for the window and the unattended run alike.
LoginVerdict JudgeLogin(const LoginSigns& signs);
// The signs as the store and the token answer give them.
LoginSigns ReadLoginSigns(const http::CookieStore& store, std::string_view token);

} // namespace session
