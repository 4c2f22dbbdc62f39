#pragma once

// The whole cookie store as one text and back, for keeping a login between runs (in the system
// keyring only). One header line, then one line per cookie with every attribute; bytes that could
// break a line or are not ASCII are percent-escaped, so the text is printable ASCII and tabs and
// line feeds only. Reading is strict and bounded: anything that is not exactly such a text is
// rejected whole.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/CookieStore.h"

namespace http {

// The first line of every such text; a later format gets a new number.
inline constexpr std::string_view kCookieTextHeader = "quorvane-cookies 1";

// Bounds of one cookie (what browsers accept) and of the whole text.
inline constexpr std::size_t kMaxCookieNameValueBytes = 4096;
inline constexpr std::size_t kMaxCookieDomainBytes = 255;
inline constexpr std::size_t kMaxCookiePathBytes = 1024;
// A Set-Cookie attribute whose value is longer is ignored, the cookie kept (RFC 6265bis).
inline constexpr std::size_t kMaxCookieAttributeValueBytes = 1024;
inline constexpr std::size_t kMaxCookieTextBytes = 1024 * 1024;

// A byte no cookie, cookie text or token may hold: the control bytes but TAB, and DEL.
bool HasControlByte(std::string_view bytes);

// Whether a browser could hold the cookie: name and value, domain and path within the bounds above,
// no control byte in any of them, a domain that is not empty, lower-case (as the store keeps it)
// and without a leading dot, a path starting with "/".
bool Holdable(const Cookie& cookie);

// Cookies no browser would hold (over the bounds above, a control byte in the name or value, no
// domain, a path not starting with "/") are left out. Nothing when the text would be longer than
// kMaxCookieTextBytes or hold more than kMaxCookies cookies.
std::optional<std::string> CookiesToText(const std::vector<Cookie>& cookies);

// The cookies in the order written, or nothing for a text that is not well formed or is over a
// bound. `order` is left 0: the store numbers cookies as they arrive.
std::optional<std::vector<Cookie>> CookiesFromText(std::string_view text);

} // namespace http
