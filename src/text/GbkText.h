#pragma once

// The text operations every routine of the program is built on. Texts are GBK byte strings;
// positions are 1-based byte positions and -1 means "not found". A search never reports a match
// that starts on the second byte of a double-byte character, and ignoring case folds only A to Z.

#include <string>
#include <string_view>
#include <vector>

namespace text {

// First position at or after `from` (1-based; values below 1 count as 1) where `needle` starts,
// or -1. An empty needle is found at `from` when `from` lies within the text or just past it.
long long Find(std::string_view haystack, std::string_view needle, long long from = 1, bool ignoreCase = false);

// Last position where `needle` starts (character boundaries respected), or -1.
long long FindLast(std::string_view haystack, std::string_view needle, bool ignoreCase = false);

bool Contains(std::string_view haystack, std::string_view needle, bool ignoreCase = false);

// A to Z only; double-byte characters are never touched (their trail bytes may look like letters).
std::string ToLowerAscii(std::string_view s);

// Spaces are the ASCII space and the full-width space (bytes A1 A1); tabs, CR and LF are not.
std::string Trim(std::string_view s);
std::string RemoveSpaces(std::string_view s);

// Pieces between separators, empty ones kept, an empty last piece dropped; "" gives no pieces.
std::vector<std::string> Split(std::string_view s, std::string_view separator);

// Replaces occurrences of `from` (non-empty) at or after `startPos`, at most `count` of them
// (count < 0: all), the scan never matching inside a double-byte character.
std::string Replace(std::string_view s, std::string_view from, std::string_view to, long long startPos = 1,
                    long long count = -1, bool caseSensitive = true);

// Leading decimal digits as a signed 32-bit number (an optional sign and leading spaces allowed);
// text that does not begin with a number gives 0.
int LeadingInt(std::string_view s);

// Bytes up to the first NUL byte.
std::string UpToNul(std::string_view bytes);

} // namespace text
