#pragma once

// The request engine: one complete HTTP/1.1 exchange over libcurl. A request value in, a plain
// result out; the program's callers use the thin WebRequest layer of the session library, which
// adds the merge of an explicit cookie text.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "http/CancelToken.h"

namespace http {

class CookieStore;

struct Request {
    std::string url;
    int method = 0; // 0 GET, 1 POST
    std::string postText;
    std::string postBytes; // sent instead of postText when not empty
    // Supplied cookie text: the shared store is then left out of the request.
    bool cookiesSupplied = false;
    std::string cookies;
    std::string headers; // extra header lines joined by CR LF, no trailing CR LF
    bool noRedirect = false;
    std::string proxy; // host:port, empty for a direct connection

    CancelToken* cancel = nullptr;
    CookieStore* store = nullptr; // the shared store when null
};

// The most bytes one answer may bring (header lines and body together); past it the request is
// a failed send. The program's answers, pictures included, are a few MB at most.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} * 1024 * 1024;

struct Response {
    // False when no request was made (the address could not be used) or it was cancelled; the
    // caller's variables then stay as they were.
    bool opened = false;
    bool cancelled = false;
    std::string body;
    std::string sentHeaders;     // the completed header block, exactly as sent
    std::string postBytes;       // the body bytes a POST sent
    std::string responseHeaders; // final answer's block, "Set-Cookie" spelling normalised
    std::string responseCookies; // name=value pairs of its Set-Cookie lines joined by "; "
    // The final answer came from outside the first host's site (after a redirect): its cookies
    // belong to that site and are not for the caller's cookie text.
    bool foreignSite = false;
    // The exchange broke off (no connection, a cut answer, a refused header): there is no answer.
    bool failed = false;
    // The final answer's status code; 0 when there is none.
    long status = 0;
};

Response Send(const Request& request);

// One line of a caller's header block, its value from wherever the caller took it.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};
// The fields as a caller's header block: "name: value" lines joined by CR LF, no trailing CR LF.
// Nothing when a name or a value holds CR, LF or NUL (it would end its line and start ones of the
// sender's choosing), or a name is empty or holds a colon: each value is checked before it is
// joined, since the engine sees the lines only after.
std::optional<std::string> HeaderLines(std::initializer_list<HeaderField> fields);

// The parts of an exchange that depend on text alone.
extern const char* const kDefaultAgent;
// The User-Agent sent for a request with these extra header lines.
std::string RequestAgent(std::string_view headers);
// The caller's lines completed with the default lines: the block that is sent.
std::string CompleteHeaders(std::string_view headers, std::string_view url, std::string_view cookies);
// "Set-Cookie" in any mix of case, spelt exactly so.
std::string NormaliseSetCookie(std::string_view block);
// The first name=value pair of every Set-Cookie line of a (normalised) block, joined by "; ";
// a pair holding a control byte (other than the tab) is left out.
std::string CollectResponseCookies(std::string_view block);

} // namespace http
