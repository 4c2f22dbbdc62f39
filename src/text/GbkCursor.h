#pragma once

// Internal to the text library: the double-byte-aware search that Find, Replace, TextBetween and
// SplitBlocks share. A cursor remembers the last character start it has proved, so a run of
// searches moving forward through one text costs one pass over it, never a rescan from the start.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Bytes of the character starting at index i: 2 for a lead byte with a byte after it, else 1.
std::size_t CharLength(std::string_view s, std::size_t i);
// Trim without a copy.
std::string_view TrimView(std::string_view s);

// A needle prepared once for many searches.
class GbkNeedle {
public:
    GbkNeedle(std::string_view needle, bool ignoreCase);

    std::size_t size() const { return bytes_.size(); }

private:
    friend class GbkCursor;
    bool TrailsMatch(std::string_view text, std::size_t at) const;

    std::string bytes_;
    bool fold_ = false;                     // ignoring case and the needle holds a letter
    std::string folded_;                    // every A-Z byte lowered, as in the scan buffer
    std::vector<std::size_t> trailLetters_; // trail bytes that look like letters: compared exactly
};

class GbkCursor {
public:
    explicit GbkCursor(std::string_view text);

    // Index of the first match at or after `at` that starts on a character, or npos. An empty
    // needle is found at `at` while `at` is within the text or just past it.
    std::size_t Find(const GbkNeedle& needle, std::size_t at);

    // Whether index i (< size) starts a character. Cheap when i does not move backwards.
    bool IsCharStart(std::size_t i);

private:
    std::size_t FindFolded(const GbkNeedle& needle, std::size_t at);

    std::string_view text_;
    std::size_t known_ = 0; // a proved character start
    std::string buffer_;
};

} // namespace text
