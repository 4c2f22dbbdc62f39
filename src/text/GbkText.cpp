/*
 * GBK-aware string helpers for searching, splitting, replacing, trimming and reading a leading
 * integer, where a double-byte character is a lead byte 0x81-0xFE plus the byte after it. Callers
 * see 1-based positions with -1 for not found, while the code works on 0-based indices with npos.
 * Each search prepares a GbkNeedle once, and a GbkCursor rejects byte matches that begin on a
 * trail byte. FindLast, Split and Replace each run one cursor forward through the text, so
 * checking whether a match starts a character never rescans from the beginning.
 */
#include "text/GbkText.h"

#include "text/GbkCursor.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace text {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr unsigned char kFullWidthSpaceByte = 0xA1;

bool IsLead(char c) {
    // Unsigned wraparound turns this into a range test: 0xFE - 0x81 = 0x7D passes, 0x80 wraps to a
    // huge value and 0xFF gives 0x7E, so both fail.
    return static_cast<unsigned char>(c) - 0x81u < 0x7Eu;
}

bool IsLetter(char c) {
    // OR-ing 0x20 maps A-Z onto a-z, and the wrapped subtraction accepts only those 26. '@'
    // becomes 0x60 and wraps; '[' becomes 0x7B, which is 26 and fails.
    return (static_cast<unsigned char>(c) | 0x20u) - 0x61u < 26u;
}

char LowerAscii(char c) {
    return static_cast<unsigned char>(c) - 0x41u < 26u ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool IsFullWidthSpaceAt(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && static_cast<unsigned char>(s[i]) == kFullWidthSpaceByte &&
           static_cast<unsigned char>(s[i + 1]) == kFullWidthSpaceByte;
}

// Length of the run of lead-range bytes that ends just before `end`, not reaching below `floor`.
std::size_t LeadRunBefore(std::string_view s, std::size_t floor, std::size_t end) {
    std::size_t j = end;
    while (j > floor && IsLead(s[j - 1])) {
        --j;
    }
    return end - j;
}

std::size_t FirstIndex(long long from) {
    // Turns a 1-based position into an index, so 5 becomes 4; zero and negative positions start at
    // index 0.
    return from < 1 ? 0 : static_cast<std::size_t>(from - 1);
}

// First index >= at of the bytes of `needle` in `hay`, or npos. The first byte is looked for with
// memchr, which is fastest while it is rare; once false starts outweigh the bytes passed, the rest
// goes to memmem, which stays linear whatever the text.
std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t at) {
    const std::size_t n = hay.size();
    const std::size_t m = needle.size();
    const std::size_t start = at;
    std::size_t falseStarts = 0;
    // Needs a non-empty needle because needle[0] is read. Writing the bound as m <= n - at avoids
    // unsigned underflow, and memchr only scans starts where the whole needle still fits.
    while (at < n && m <= n - at) {
        const void* hit = memchr(hay.data() + at, needle[0], n - m + 1 - at);
        if (hit == nullptr) {
            return npos;
        }
        const std::size_t c = static_cast<const char*>(hit) - hay.data();
        if (memcmp(hay.data() + c + 1, needle.data() + 1, m - 1) == 0) {
            return c;
        }
        at = c + 1;
        // The index advances at least one byte per false start. With m = 4, 22 tightly packed
        // false starts give 88 > 64 + 22, which hands the search to memmem.
        if (++falseStarts * m > 16 * m + (at - start)) {
            hit = memmem(hay.data() + at, n - at, needle.data(), m);
            return hit == nullptr ? npos : static_cast<const char*>(hit) - hay.data();
        }
    }
    return npos;
}

long long ToPosition(std::size_t index) {
    return index == npos ? -1 : static_cast<long long>(index) + 1;
}

} // namespace

std::size_t CharLength(std::string_view s, std::size_t i) {
    // A lead byte in the last position has no trail, so it counts as one byte. The caller must
    // pass i < size.
    return IsLead(s[i]) && i + 1 < s.size() ? 2 : 1;
}

GbkNeedle::GbkNeedle(std::string_view needle, bool ignoreCase) : bytes_(needle) {
    if (!ignoreCase) {
        return;
    }
    // The loop walks whole characters so that a trail byte is never mistaken for a single-byte
    // letter.
    for (std::size_t i = 0; i < bytes_.size();) {
        const std::size_t len = CharLength(bytes_, i);
        if (len == 1 && IsLetter(bytes_[i])) {
            fold_ = true;
        }
        // Trail bytes that look like letters are recorded because the folded comparison lowers
        // them too; TrailsMatch then checks them against the original bytes.
        if (len == 2 && IsLetter(bytes_[i + 1])) {
            trailLetters_.push_back(i + 1);
        }
        i += len;
    }
    // Without a single-byte letter, case cannot matter, so Find does a plain byte search instead.
    if (fold_) {
        folded_.resize(bytes_.size());
        std::transform(bytes_.begin(), bytes_.end(), folded_.begin(), LowerAscii);
    }
}

bool GbkNeedle::TrailsMatch(std::string_view text, std::size_t at) const {
    return std::all_of(trailLetters_.begin(), trailLetters_.end(),
                       [&](std::size_t i) { return text[at + i] == bytes_[i]; });
}

GbkCursor::GbkCursor(std::string_view text) : text_(text) {}

bool GbkCursor::IsCharStart(std::size_t i) {
    // Moving backwards drops the proof and rescans from index 0.
    if (i < known_) {
        known_ = 0;
    }
    // Bytes outside 0x81-0xFE always end a character, so only the lead-range run just before i
    // decides: from its start the bytes pair up.
    const bool start = LeadRunBefore(text_, known_, i) % 2 == 0;
    // If i is a trail byte, then i-1 leads a pair and i+1 starts the next character. For the bytes
    // B0 A1 41, index 1 has a lead run of 1 before it and is a trail; index 2 has a run of 2 and
    // starts a character.
    known_ = start ? i : i + 1;
    return start;
}

std::size_t GbkCursor::Find(const GbkNeedle& needle, std::size_t at) {
    const std::size_t n = text_.size();
    const std::size_t m = needle.size();
    if (m == 0) {
        return at <= n ? at : npos;
    }
    if (needle.fold_) {
        return FindFolded(needle, at);
    }
    while (at < n && m <= n - at) {
        const std::size_t c = FindBytes(text_, needle.bytes_, at);
        if (c == npos) {
            return npos;
        }
        if (IsCharStart(c)) {
            return c;
        }
        // A match on a trail byte is skipped by resuming one byte later.
        at = c + 1;
    }
    return npos;
}

// Lowers the text a window at a time and searches the lowered window; windows grow so that a
// near match costs little and a far one is still one pass.
std::size_t GbkCursor::FindFolded(const GbkNeedle& needle, std::size_t at) {
    const std::size_t n = text_.size();
    const std::size_t m = needle.size();
    std::size_t window = 256;
    while (at < n && m <= n - at) {
        // The window overlaps the next one by m-1 bytes, so a match starting in the window's last
        // position still fits. The window then advances by `window` only, which means those bytes
        // are lowered again in the next round.
        const std::size_t end = std::min(n, at + window + m - 1);
        buffer_.resize(end - at);
        std::transform(text_.begin() + at, text_.begin() + end, buffer_.begin(), LowerAscii);
        for (std::size_t off = 0; off < buffer_.size();) {
            const std::size_t k = FindBytes(buffer_, needle.folded_, off);
            if (k == npos) {
                break;
            }
            // Because at + k grows from one window to the next, the cursor's proof keeps moving
            // forward.
            if (IsCharStart(at + k) && needle.TrailsMatch(text_, at + k)) {
                return at + k;
            }
            off = k + 1;
        }
        if (end == n) {
            break;
        }
        at += window;
        // Windows double from 256 bytes up to a cap of 65536.
        window = std::min<std::size_t>(window * 2, 1 << 16);
    }
    return npos;
}

long long Find(std::string_view haystack, std::string_view needle, long long from, bool ignoreCase) {
    const std::size_t at = FirstIndex(from);
    // An index equal to the size is allowed, so an empty needle can be found just past the end.
    if (at > haystack.size()) {
        return -1;
    }
    GbkCursor cursor(haystack);
    return ToPosition(cursor.Find(GbkNeedle(needle, ignoreCase), at));
}

long long FindLast(std::string_view haystack, std::string_view needle, bool ignoreCase) {
    if (needle.empty()) {
        // An empty needle is reported just past the end, at position size + 1.
        return static_cast<long long>(haystack.size()) + 1;
    }
    GbkCursor cursor(haystack);
    const GbkNeedle prepared(needle, ignoreCase);
    std::size_t last = npos;
    // Resuming at at + 1 lets matches overlap: "aaa" with the needle "aa" matches at indices 0 and
    // 1, so the result is position 2.
    for (std::size_t at = cursor.Find(prepared, 0); at != npos; at = cursor.Find(prepared, at + 1)) {
        last = at;
    }
    return ToPosition(last);
}

bool Contains(std::string_view haystack, std::string_view needle, bool ignoreCase) {
    return Find(haystack, needle, 1, ignoreCase) != -1;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    // Stepping by character keeps trail bytes from ever being lowered.
    for (std::size_t i = 0; i < out.size(); i += CharLength(out, i)) {
        out[i] = LowerAscii(out[i]);
    }
    return out;
}

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

std::string_view TrimView(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end) {
        if (s[begin] == ' ') {
            ++begin;
        } else if (IsFullWidthSpaceAt(s, begin)) {
            begin += 2;
        } else {
            break;
        }
    }
    // The tail is read backwards, so whether a byte starts a character comes from the parity of the
    // lead-range run before it.
    std::size_t run = LeadRunBefore(s, begin, end);
    while (end > begin) {
        if (s[end - 1] == ' ') {
            const std::size_t before = LeadRunBefore(s, begin, end - 1);
            // An odd run means the space is the trail of a double-byte character, so trimming
            // stops there.
            if (before % 2 != 0) {
                break;
            }
            --end;
            run = before;
        } else if (run >= 2 && run % 2 == 0 && IsFullWidthSpaceAt(s, end - 2)) {
            end -= 2;
            run -= 2;
        } else {
            break;
        }
    }
    return s.substr(begin, end - begin);
}

std::string RemoveSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = CharLength(s, i);
        // Only a whole character counts as a space, so an A1 A1 that straddles two characters
        // stays.
        const bool space = (len == 1 && s[i] == ' ') || (len == 2 && IsFullWidthSpaceAt(s, i));
        if (!space) {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view separator) {
    std::vector<std::string> pieces;
    if (s.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(s);
        return pieces;
    }
    GbkCursor cursor(s);
    const GbkNeedle prepared(separator, false);
    std::size_t begin = 0;
    // A separator at the start gives a leading empty piece, but a separator at the end adds no
    // empty last piece: ",a," gives "" and "a".
    for (std::size_t at = cursor.Find(prepared, 0); at != npos; at = cursor.Find(prepared, begin)) {
        pieces.emplace_back(s.substr(begin, at - begin));
        begin = at + separator.size();
    }
    if (begin < s.size()) {
        pieces.emplace_back(s.substr(begin));
    }
    return pieces;
}

std::string Replace(std::string_view s, std::string_view from, std::string_view to, long long startPos, long long count,
                    bool caseSensitive) {
    const std::size_t start = FirstIndex(startPos);
    // A negative count never equals ++done, so it replaces every match.
    if (from.empty() || count == 0 || start > s.size()) {
        return std::string(s);
    }
    GbkCursor cursor(s);
    const GbkNeedle prepared(from, !caseSensitive);
    std::string out;
    std::size_t copied = 0;
    long long done = 0;
    // Searching again from `copied` keeps replacements from overlapping, and the first append
    // copies the text before `start` unchanged.
    for (std::size_t at = cursor.Find(prepared, start); at != npos; at = cursor.Find(prepared, copied)) {
        out.append(s.substr(copied, at - copied));
        out.append(to);
        copied = at + from.size();
        if (++done == count) {
            break;
        }
    }
    if (done == 0) {
        return std::string(s);
    }
    out.append(s.substr(copied));
    return out;
}

int LeadingInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
        } else if (IsFullWidthSpaceAt(s, i)) {
            i += 2;
        } else {
            break;
        }
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Saturating at INT_MAX + 1 lets "-2147483648" give INT_MIN, while "99999999999" becomes
        // INT_MAX at the end. A sign with no digits after it gives 0.
        value = std::min<long long>(value * 10 + (s[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

std::string UpToNul(std::string_view bytes) {
    // With no NUL, find returns npos and substr keeps the whole input.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

} // namespace text
