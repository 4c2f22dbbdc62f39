#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace http {
class CancelToken;
}

namespace session {

// Local wall-clock time read as milliseconds since 1970-01-01 08:00:00: whole seconds followed by
// three digits of milliseconds (13 characters in this era).
std::string TimestampText();

// The same for a given local wall-clock reading, for tests.
std::string TimestampTextAt(std::chrono::sys_time<std::chrono::milliseconds> secondsReading, int milliseconds);

// GET "http://" + TokenHost + "/json/token.htm?t=" + timestamp with SessionCookies; the whole
// answer without TABs, CR LF pairs and spaces. A cancelled request gives "" and changes nothing;
// so does a TokenHost holding CR, LF or NUL, with no request made.
std::string FetchRequestToken(http::CancelToken* cancel = nullptr);

} // namespace session
