#pragma once

// The program's request call: every argument after url may be left out. With `cookies` supplied
// the shared cookie store is kept out of the request and the answer's cookies are merged into
// *cookies; without it the store's cookies are sent and the answer's are stored.

#include <string>
#include <string_view>

#include "http/CancelToken.h"

namespace http {
class CookieStore;
}

namespace session {

// What became of a request, for telling the user why an answer says nothing.
struct RequestReport {
    bool answered = false; // an answer came (any status); false: no connection, cut off, cancelled
    long status = 0;       // its status code when answered
};

struct RequestExtras {
    http::CancelToken* cancel = nullptr;
    http::CookieStore* store = nullptr;
    RequestReport* report = nullptr; // filled in when given
};

std::string WebRequest(std::string_view url, int method = 0, std::string_view postText = {},
                       std::string* cookies = nullptr, std::string* responseCookies = nullptr,
                       std::string* headers = nullptr, std::string* responseHeaders = nullptr, bool noRedirect = false,
                       std::string* postBytes = nullptr, std::string_view proxy = {}, const RequestExtras& extras = {});

} // namespace session
