/*
 * Checks the GBK-aware text helpers against expected results: Find and FindLast with 1-based
 * positions, case folding, trimming, splitting, replacement and integer parsing. Every case turns
 * on one rule: a byte from 0x81 to 0xFE leads a two-byte character together with whichever byte
 * follows it. So a match, a trim or a split may only begin on a character start, and a trail byte
 * is never folded or taken as a delimiter. One test compares Find and FindLast with a small
 * reference reader over many random texts; the others are tables of inputs and outputs.
 */
#include "text/GbkText.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

using text::Find;
using text::FindLast;

// One Find call: from is a 1-based start position and expected is the 1-based hit or -1.
struct FindCase {
    std::string haystack;
    std::string needle;
    long long from;
    bool ignoreCase;
    long long expected;
};

// clang-format off
TEST(GbkFind, TableOfCases) {
    // Positions below 1 act as 1, so -5 and 0 give the same hit as 1. An empty needle matches at
    // from itself up to one past the end (7 for six bytes) and fails beyond that.
    const std::vector<FindCase> cases = {
        {"abcabc", "bc", 1, false, 2},
        {"abcabc", "bc", 3, false, 5},
        {"abcabc", "bc", 0, false, 2},
        {"abcabc", "bc", -5, false, 2},
        {"abcabc", "bc", 7, false, -1},
        {"abcabc", "", 3, false, 3},
        {"abcabc", "", 7, false, 7},
        {"abcabc", "", 8, false, -1},
        {"", "a", 1, false, -1},
        // 0xB0 0x41 is one character whose second byte looks like "A".
        {"\xB0\x41", "A", 1, false, -1},
        {"\xB0\x41" "A", "A", 1, false, 3},
        {"\xB0\x41" "A", "A", 2, false, 3},
        {"\xD6\xD0\xCE\xC4", "\xD0\xCE", 1, false, -1},
        {"\xD6\xD0\xCE\xC4", "\xCE\xC4", 1, false, 3},
        // A run of lead-range bytes pairs up from its start; the last one stands alone.
        {"\xA1\xA1\xA1\xA1\xA1", "\xA1\xA1", 2, false, 3},
        {"\xA1\xA1\xA1\xA1\xA1", "\xA1\xA1", 4, false, -1},
        {"\xA1\xA1\xA1\xA1\xA1", "\xA1", 4, false, 5},
        // 0x80 and 0xFF are single bytes; 0x81 and 0xFE lead.
        {"\x80" "A", "A", 1, false, 2},
        {"\xFF" "A", "A", 1, false, 2},
        {"\x81" "A", "A", 1, false, -1},
        {"\xFE" "A", "A", 1, false, -1},
        {"xDATAx", "data", 1, true, 2},
        {"xDATAx", "data", 1, false, -1},
        {"\xB0" "aa", "A", 1, true, 3},
        // Ignoring case never folds a trail byte.
        {"\xB0\x61", "\xB0\x41", 1, true, -1},
        {"\xB0\x41" "x", "\xB0\x41" "X", 1, true, 1},
        {"[\xC4\xE3]", "\xC4\xE3", 1, true, 2},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(Find(c.haystack, c.needle, c.from, c.ignoreCase), c.expected)
            << "needle \"" << c.needle << "\" from " << c.from << " ignoreCase " << c.ignoreCase;
    }
}

// clang-format on
TEST(GbkFind, IgnoringCaseFindsMatchesAcrossScanWindows) {
    // The run lengths sit on and either side of 256 and 768 and go far past them, so the needle
    // lands at many offsets.
    for (const std::size_t at : {0, 1, 250, 255, 256, 257, 766, 767, 768, 5000, 70000}) {
        // An even run of lead bytes keeps the needle on a character start.
        std::string haystack(at, '\xB0');
        // For an odd length the last lead byte becomes x, leaving an even run of pairs: with at =
        // 5 that is two pairs, then x, and the needle starts at byte 6 = at + 1.
        if (at % 2 != 0) {
            haystack[at - 1] = 'x';
        }
        haystack += "NeEdLe tail";
        EXPECT_EQ(Find(haystack, "needle", 1, true), static_cast<long long>(at) + 1) << at;
        // Case-sensitive search fails because the haystack spells the word in mixed case.
        EXPECT_EQ(Find(haystack, "needle", 1, false), -1) << at;
        // After an odd run the "N" is a second byte.
        const std::string shifted = std::string(at | 1, '\xB0') + "NeEdLe tail";
        EXPECT_EQ(Find(shifted, "needle", 1, true), -1) << at;
    }
}

// The search compared with a plain reading of the rules on random texts made of the troublesome
// bytes: lead bytes, letters that may be trail bytes, the two single high bytes.
long long ReferenceFind(const std::string& h, const std::string& n, std::size_t from, bool ignoreCase, bool last) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    auto lead = [](char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; };
    long long found = -1;
    // Steps over a lead byte and its follower together, except a lead in the last byte, which
    // stands alone; only these character starts are tried.
    for (std::size_t i = 0; i < h.size(); i += lead(h[i]) && i + 1 < h.size() ? 2 : 1) {
        // Candidates before from, or too near the end for the whole needle, are skipped but still
        // stepped over, so the character alignment stays right.
        if (i < from || i + n.size() > h.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < n.size() && same; k += lead(n[k]) && k + 1 < n.size() ? 2 : 1) {
            // A needle lead with a following byte is compared as an exact two-byte unit, so
            // ignoring case folds single-byte characters only and never a trail byte.
            const bool pair = lead(n[k]) && k + 1 < n.size();
            if (ignoreCase && !pair) {
                same = fold(h[i + k]) == fold(n[k]);
            } else {
                same = h.compare(i + k, pair ? 2 : 1, n, k, pair ? 2 : 1) == 0;
            }
        }
        if (same) {
            found = static_cast<long long>(i) + 1;
            if (!last) {
                return found;
            }
        }
    }
    return found;
}

TEST(GbkFind, AgreesWithCharacterByCharacterReading) {
    // Four lead bytes, the two single high bytes 0x80 and 0xFF, letters of both cases and a space.
    const std::string alphabet = std::string("\xB0\xA1\x81\xFE\x80\xFF") + "aAbB ";
    // A fixed seed makes every run draw the same texts, so a failure repeats.
    std::mt19937 random(7);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) {
            s += alphabet[random() % alphabet.size()];
        }
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = pick(random() % 24);
        const std::string needle = pick(1 + random() % 3);
        // from is 0-based here, from 0 up to the length, and is passed to Find as from + 1.
        const std::size_t from = random() % (haystack.size() + 1);
        const bool ignoreCase = random() % 2 == 0;
        ASSERT_EQ(Find(haystack, needle, static_cast<long long>(from) + 1, ignoreCase),
                  ReferenceFind(haystack, needle, from, ignoreCase, false))
            << testing::PrintToString(haystack) << " " << testing::PrintToString(needle) << " from " << from + 1;
        ASSERT_EQ(FindLast(haystack, needle, ignoreCase), ReferenceFind(haystack, needle, 0, ignoreCase, true))
            << testing::PrintToString(haystack) << " " << testing::PrintToString(needle);
    }
}

TEST(GbkText, ContainsAndFindLast) {
    EXPECT_TRUE(text::Contains("key=Value", "VALUE", true));
    EXPECT_FALSE(text::Contains("key=Value", "VALUE"));
    EXPECT_EQ(FindLast("a:b:c", ":"), 4);
    EXPECT_EQ(FindLast("abc", ":"), -1);
    // The second X is the trail byte of 0xB0 X, so only the first one counts.
    EXPECT_EQ(FindLast("X\xB0X", "X"), 1);
}

// clang-format off
TEST(GbkText, ToLowerAsciiLeavesDoubleByteCharactersAlone) {
    // The 0x41 after 0xB0 is a trail byte and stays uppercase; the final 0xC0 is a lone lead and
    // is kept as it is.
    EXPECT_EQ(text::ToLowerAscii("AbC\xB0\x41Z\xC0"), "abc\xB0\x41z\xC0");
    EXPECT_EQ(text::ToLowerAscii("\x80" "A\xFF" "B"), "\x80" "a\xFF" "b");
}

// clang-format on
// clang-format off
TEST(GbkText, TrimAndRemoveSpaces) {
    // Trim drops ASCII spaces and the 0xA1 0xA1 full-width space at either end, but not tabs or
    // line breaks; a text made only of spaces becomes empty.
    const std::vector<std::pair<std::string, std::string>> trims = {
        {"  a b  ", "a b"},
        {"\xA1\xA1" "a\xA1\xA1 ", "a"},
        {"\ta\r\n", "\ta\r\n"},
        {"\xA1\xA1\xA1\xA1 \xA1\xA1", ""},
        {"", ""},
        // The last two bytes are a trail and a lone lead, not a full-width space.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"a\xA1\xA1\xA1", "a\xA1\xA1\xA1"},
        {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
        // A space after a lead byte is that character's second byte.
        {"a\xB0 ", "a\xB0 "},
    };
    for (const auto& [in, out] : trims) {
        EXPECT_EQ(text::Trim(in), out) << testing::PrintToString(in);
    }
    // RemoveSpaces drops the same two kinds of space everywhere but keeps the tab and the pair
    // 0xB0 0xA1.
    EXPECT_EQ(text::RemoveSpaces(" a\xA1\xA1" "b \xB0\xA1\t"), "ab\xB0\xA1\t");
    EXPECT_EQ(text::RemoveSpaces("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
}

// clang-format on
TEST(GbkText, SplitKeepsInnerEmptyPiecesAndDropsAnEmptyLastOne) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(text::Split("a,b,,c", ","), (Pieces{"a", "b", "", "c"}));
    EXPECT_EQ(text::Split("a,b,", ","), (Pieces{"a", "b"}));
    // Only a single empty last piece is dropped, so a trailing double comma leaves one empty
    // piece. A lone comma gives one empty piece, while empty text gives none.
    EXPECT_EQ(text::Split("a,b,,", ","), (Pieces{"a", "b", ""}));
    EXPECT_EQ(text::Split(",", ","), (Pieces{""}));
    EXPECT_EQ(text::Split("", ","), Pieces{});
    EXPECT_EQ(text::Split("a; b", "; "), (Pieces{"a", "b"}));
    // The separator 0xA1 0xB0 would straddle the two characters 0xB0 0xA1, so it is not found and
    // the text stays whole.
    EXPECT_EQ(text::Split("\xB0\xA1\xB0\xA1", "\xA1\xB0"), Pieces{"\xB0\xA1\xB0\xA1"});
}

struct ReplaceCase {
    std::string text;
    std::string from;
    std::string to;
    long long startPos;
    long long count;
    bool caseSensitive;
    std::string expected;
};

// clang-format off
TEST(GbkText, ReplaceTableOfCases) {
    // count -1 replaces every match and 0 replaces none; startPos 3 skips the X at 2, and 0 acts
    // as 1. Replacing a with aa gives aaaa, so inserted text is not searched again. The X after
    // 0xB0 is a trail byte and is left alone.
    const std::vector<ReplaceCase> cases = {
        {"aXbXc", "X", "-", 1, -1, true, "a-b-c"},
        {"aXbXc", "X", "-", 3, -1, true, "aXb-c"},
        {"aXbXc", "X", "-", 0, 1, true, "a-bXc"},
        {"aXbXc", "X", "-", 1, 0, true, "aXbXc"},
        {"axbXc", "X", "-", 1, -1, false, "a-b-c"},
        {"axbXc", "X", "-", 1, -1, true, "axb-c"},
        {"aXbXc", "", "-", 1, -1, true, "aXbXc"},
        {"aXbXc", "X", "-", 7, -1, true, "aXbXc"},
        {"aa", "a", "aa", 1, -1, true, "aaaa"},
        {"\xB0X" "X", "X", "-", 1, -1, true, "\xB0X-"},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(text::Replace(c.text, c.from, c.to, c.startPos, c.count, c.caseSensitive), c.expected)
            << c.text << " " << c.from << " start " << c.startPos << " count " << c.count;
    }
}

// clang-format on
TEST(GbkText, LeadingIntAndUpToNul) {
    // Leading ASCII and full-width spaces are skipped and an optional sign is read. No digits give
    // 0, and values past the int range are clamped to INT_MAX or INT_MIN.
    const std::vector<std::pair<std::string, int>> cases = {
        {"123abc", 123},
        {"  -45", -45},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {std::string("\xA1\xA1") + "8", 8},
    };
    for (const auto& [in, value] : cases) {
        EXPECT_EQ(text::LeadingInt(in), value) << in;
    }
    // UpToNul cuts at the first NUL byte; the explicit length 5 is needed so the input keeps the
    // bytes after it.
    EXPECT_EQ(text::UpToNul(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(text::UpToNul("abc"), "abc");
}

} // namespace
