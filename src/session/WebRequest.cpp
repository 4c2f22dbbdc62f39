/*
 * Translates the argument list into one http::Request, sends it, and copies the answer back into
 * whichever out-variables the caller supplied. When the request never opened or was cancelled, it
 * returns empty text and writes none of them, though a given report is still filled.
 */
#include "session/WebRequest.h"

#include "http/Engine.h"
#include "session/Cookies.h"
#include "text/GbkText.h"

namespace session {

std::string WebRequest(std::string_view url, int method, std::string_view postText, std::string* cookies,
                       std::string* responseCookies, std::string* headers, std::string* responseHeaders,
                       bool noRedirect, std::string* postBytes, std::string_view proxy, const RequestExtras& extras) {
    http::Request request;
    request.url = url;
    request.method = method;
    request.postText = postText;
    request.cookiesSupplied = cookies != nullptr;
    if (cookies) {
        request.cookies = *cookies;
    }
    if (headers) {
        request.headers = *headers;
    }
    request.noRedirect = noRedirect;
    if (postBytes) {
        request.postBytes = *postBytes;
    }
    request.proxy = proxy;
    request.cancel = extras.cancel;
    request.store = extras.store;

    http::Response response = http::Send(request);
    if (extras.report != nullptr) {
        // A failed request counts as unanswered even when opened, and then reports status 0.
        extras.report->answered = response.opened && !response.cancelled && !response.failed;
        extras.report->status = extras.report->answered ? response.status : 0;
    }
    // Neither made nor finished: the caller's variables stay as they were.
    if (!response.opened || response.cancelled) {
        return {};
    }
    if (headers) {
        *headers = std::move(response.sentHeaders);
    }
    // The sent post bytes are copied back only for method 1.
    if (postBytes && method == 1) {
        *postBytes = std::move(response.postBytes);
    }
    if (responseHeaders) {
        *responseHeaders = std::move(response.responseHeaders);
    }
    if (cookies) {
        // Cookies of another site's answer stay out of the caller's text; the text still takes
        // the merge's form.
        std::string none;
        MergeCookies(*cookies, response.foreignSite ? none : response.responseCookies);
        if (response.foreignSite) {
            // The merge strips spaces from the text it is given; when it got empty text instead,
            // the answer's cookies are stripped here, so *responseCookies has the same form either
            // way.
            response.responseCookies = text::RemoveSpaces(response.responseCookies);
        }
    }
    if (responseCookies) {
        *responseCookies = std::move(response.responseCookies);
    }
    return std::move(response.body);
}

} // namespace session
