/*
 * Converts cookies to the line-based text and back. CookiesToText skips cookies that fail
 * Holdable, percent-escapes name, value, domain and path through AppendEscaped, and writes the
 * flag letters and both times as milliseconds since the epoch. CookiesFromText checks the size,
 * the final line feed and the header, then hands each line to ParseLine. ParseLine splits the
 * seven tab fields, unescapes each within its bound, reads the flags and times, and checks
 * Holdable again, so a cookie read back meets the same rules as one written. One bad line rejects
 * the whole text.
 */
#include "http/CookieText.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

namespace http {

namespace {

using TimePoint = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

// Only upper-case digits are written, and HexValue accepts only these, so a lower-case escape such
// as "%c3" is rejected on reading.
constexpr char kHex[] = "0123456789ABCDEF";
// The fields, in order: name, value, domain, path, flags, expires, creation.
constexpr std::size_t kFields = 7;

bool NeedsEscape(unsigned char c) {
    // Tab (0x09) and line feed (0x0A) fall below 0x20, so a field never holds a raw separator. '%'
    // is escaped so that a literal percent cannot be read as the start of an escape.
    return c == '%' || c < 0x20 || c >= 0x7F;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            // High nibble first, so byte 0xC3 becomes "%C3" and a tab becomes "%09".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the writer's own form: upper-case escapes, and an escape for exactly the bytes it escapes.
std::optional<std::string> Unescape(std::string_view field, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c != '%') {
            if (NeedsEscape(c))
                return std::nullopt;
            out += field[i];
        } else {
            // Two characters must follow the '%': for "%4" at the end, i + 2 equals the size and
            // the field is rejected.
            if (i + 2 >= field.size())
                return std::nullopt;
            const int high = HexValue(field[i + 1]);
            const int low = HexValue(field[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            const auto byte = static_cast<unsigned char>(high * 16 + low);
            // An escape for a byte that needs none, such as "%41" for 'A', is rejected, so each
            // cookie has only one accepted text form.
            if (!NeedsEscape(byte))
                return std::nullopt;
            out += static_cast<char>(byte);
            i += 2;
        }
        // Checked after every byte, so an oversized field stops early.
        if (out.size() > limit)
            return std::nullopt;
    }
    return out;
}

std::int64_t ToMillis(TimePoint t) {
    return std::chrono::duration_cast<Millis>(t.time_since_epoch()).count();
}

// Milliseconds the clock can hold both ways.
constexpr std::int64_t kMaxMillis = std::chrono::duration_cast<Millis>(TimePoint::duration::max()).count();

std::optional<TimePoint> FromMillis(std::string_view digits) {
    std::int64_t ms = 0;
    // Only the form std::to_string writes is accepted: "007" and "+5" are refused, while "0" on
    // its own passes.
    if (digits.empty() || digits.front() == '+' || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // Every character must be consumed, and the bound keeps the conversion to the clock's duration
    // within range.
    if (error != std::errc{} || end != digits.data() + digits.size() || ms > kMaxMillis || ms < -kMaxMillis)
        return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(Millis(ms)));
}

std::optional<Cookie> ParseLine(std::string_view line) {
    std::string_view fields[kFields];
    std::size_t count = 0;
    while (true) {
        const std::size_t tab = line.find('\t');
        // An eighth field is caught here, before it is stored.
        if (count == kFields)
            return std::nullopt;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    if (count != kFields)
        return std::nullopt;

    Cookie c;
    // Name and value are each bounded alone here; Holdable later bounds their combined size.
    auto name = Unescape(fields[0], kMaxCookieNameValueBytes);
    auto value = Unescape(fields[1], kMaxCookieNameValueBytes);
    auto domain = Unescape(fields[2], kMaxCookieDomainBytes);
    auto path = Unescape(fields[3], kMaxCookiePathBytes);
    if (!name || !value || !domain || !path)
        return std::nullopt;
    c.name = std::move(*name);
    c.value = std::move(*value);
    c.domain = std::move(*domain);
    c.path = std::move(*path);

    const std::string_view flags = fields[4];
    // Exactly three positional characters, each a letter or '-': "H-O" means host-only, not
    // secure, HttpOnly.
    if (flags.size() != 3 || (flags[0] != 'H' && flags[0] != '-') || (flags[1] != 'S' && flags[1] != '-') ||
        (flags[2] != 'O' && flags[2] != '-'))
        return std::nullopt;
    c.hostOnly = flags[0] == 'H';
    c.secure = flags[1] == 'S';
    c.httpOnly = flags[2] == 'O';

    // A "-" marks a session cookie, which has no expiry.
    if (fields[5] != "-") {
        c.expires = FromMillis(fields[5]);
        if (!c.expires)
            return std::nullopt;
    }
    auto creation = FromMillis(fields[6]);
    if (!creation)
        return std::nullopt;
    c.creation = *creation;
    if (!Holdable(c))
        return std::nullopt;
    return c;
}

} // namespace

bool HasControlByte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // TAB (0x09) is left out of the range and is therefore allowed.
        return c <= 0x08 || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
    });
}

bool Holdable(const Cookie& c) {
    const bool lowerDomain =
        std::none_of(c.domain.begin(), c.domain.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    return lowerDomain && c.name.size() + c.value.size() <= kMaxCookieNameValueBytes && !c.domain.empty() &&
           c.domain.size() <= kMaxCookieDomainBytes && c.domain.front() != '.' && !c.path.empty() &&
           c.path.front() == '/' && c.path.size() <= kMaxCookiePathBytes && !HasControlByte(c.name) &&
           !HasControlByte(c.value) && !HasControlByte(c.domain) && !HasControlByte(c.path);
}

std::optional<std::string> CookiesToText(const std::vector<Cookie>& cookies) {
    std::string text(kCookieTextHeader);
    text += '\n';
    std::size_t written = 0;
    for (const Cookie& c : cookies) {
        // A cookie that cannot be held is dropped silently and does not count toward kMaxCookies.
        if (!Holdable(c))
            continue;
        // The count is checked before writing, so the kMaxCookies + 1st holdable cookie fails the
        // whole text.
        if (++written > kMaxCookies)
            return std::nullopt;
        AppendEscaped(text, c.name);
        text += '\t';
        AppendEscaped(text, c.value);
        text += '\t';
        AppendEscaped(text, c.domain);
        text += '\t';
        AppendEscaped(text, c.path);
        text += '\t';
        text += c.hostOnly ? 'H' : '-';
        text += c.secure ? 'S' : '-';
        text += c.httpOnly ? 'O' : '-';
        text += '\t';
        text += c.expires ? std::to_string(ToMillis(*c.expires)) : std::string("-");
        text += '\t';
        text += std::to_string(ToMillis(c.creation));
        text += '\n';
        if (text.size() > kMaxCookieTextBytes)
            return std::nullopt;
    }
    return text;
}

std::optional<std::vector<Cookie>> CookiesFromText(std::string_view text) {
    // A final line feed is required, so every line is complete; a text holding only the header
    // line gives an empty vector.
    if (text.size() > kMaxCookieTextBytes || text.empty() || text.back() != '\n')
        return std::nullopt;
    std::size_t lineEnd = text.find('\n');
    if (text.substr(0, lineEnd) != kCookieTextHeader)
        return std::nullopt;
    text.remove_prefix(lineEnd + 1);

    std::vector<Cookie> cookies;
    while (!text.empty()) {
        lineEnd = text.find('\n');
        if (cookies.size() == kMaxCookies)
            return std::nullopt;
        // Because the text ends in '\n', lineEnd is never npos here.
        std::optional<Cookie> cookie = ParseLine(text.substr(0, lineEnd));
        if (!cookie)
            return std::nullopt;
        cookies.push_back(std::move(*cookie));
        text.remove_prefix(lineEnd + 1);
    }
    return cookies;
}

} // namespace http
