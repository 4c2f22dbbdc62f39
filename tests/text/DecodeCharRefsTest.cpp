#include "text/DecodeCharRefs.h"

#include "text/GbkText.h"
#include "text/RegexObject.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <vector>

namespace {

using text::DecodeCharRefs;

std::string Decoded(std::string title) {
    return DecodeCharRefs(title);
}

TEST(DecodeCharRefs, TableOfCases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&#20013;&#25991;", "中文"},
        {"&#20013;x&#20013;", "中x中"},
        {"&#8220;ok&#8221;", "“ok”"},
        {"&#65;", ""},
        {"a&#160;b", "ab"},
        {"&#55296;", ""},
        {"&#65536;", ""},
        {"&#99999;", ""},
        // Six or more digits are read by their first five.
        {"&#200131;", "中"},
        {"&#0020013;", ""},
        {"&#;&#x4E2D;&#20013", "&#;&#x4E2D;&#20013"},
        // Removing &#99999; joins "&#20013" and ";" into the later match's text.
        {"&#20013&#99999;; &#20013;", "中 中"},
        {"no references", "no references"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Decoded(in), out) << in;
    }
}

TEST(DecodeCharRefs, UpdatesTheCallersVariable) {
    std::string title = "新品&#35797;用";
    EXPECT_EQ(DecodeCharRefs(title), "新品试用");
    EXPECT_EQ(title, "新品试用");
    std::string plain = "新品";
    EXPECT_EQ(DecodeCharRefs(plain), "新品");
    EXPECT_EQ(plain, "新品");
}

// GB2312 bytes from ICU's GB2312 table (ibm-5478, the 7-bit form of the same code), a converter
// independent of the C library's that the routine uses. That table maps A3A7 to U+00B4; GB2312
// itself, GNU libiconv and the C library have U+FF07 there.
std::string IndependentGb2312(unsigned code) {
    if (code == 0xFF07) {
        return "\xA3\xA7";
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-5478", &status);
    if (U_FAILURE(status)) {
        ADD_FAILURE() << "no ICU GB2312 converter";
        return {};
    }
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const UChar unit = static_cast<UChar>(code);
    char out[8];
    const int32_t length = ucnv_fromUChars(converter, out, sizeof out, &unit, 1, &status);
    ucnv_close(converter);
    if (U_FAILURE(status) || length != 2) {
        return {};
    }
    return {static_cast<char>(out[0] | 0x80), static_cast<char>(out[1] | 0x80)};
}

std::string ExpectedFor(unsigned number) {
    const bool fourHexDigits = number >= 0x1000 && number <= 0xFFFF;
    const bool surrogate = number >= 0xD800 && number <= 0xDFFF;
    return fourHexDigits && !surrogate ? IndependentGb2312(number) : std::string();
}

TEST(DecodeCharRefs, EveryNumberUpTo99999FollowsTheRule) {
    int characters = 0;
    for (unsigned first = 0; first <= 99999; first += 1000) {
        std::string title;
        std::string expected;
        for (unsigned number = first; number < first + 1000; ++number) {
            title += "&#" + std::to_string(number) + ";|";
            const std::string character = ExpectedFor(number);
            expected += character + "|";
            characters += !character.empty();
        }
        EXPECT_EQ(Decoded(title), expected) << "references " << first << " to " << first + 999;
    }
    // The 7445 characters of GB2312 outside ASCII, less the 149 below U+1000.
    EXPECT_EQ(characters, 7296);
}

// The rule read literally: each match text replaced everywhere in turn on the current text.
std::string ReplaceMatchByMatch(std::string title) {
    text::RegexObject regex;
    regex.Create("&#(\\d+);");
    const int count = regex.Execute(title);
    for (int i = 1; i <= count; ++i) {
        const std::string reference = regex.MatchText(i);
        const std::string replacement = Decoded(reference);
        title = text::Replace(title, reference, replacement);
    }
    return title;
}

TEST(DecodeCharRefs, SameTextAsReplacingMatchByMatch) {
    const std::vector<std::string> tricky = {
        // Removing &#65; joins "&#" and "12;" into a later match's text.
        "&#&#65;12;&#12;",
        "&#&#65;20013;",
        "&#20013;&&#65;#20013;&#20013;",
        "&#1&#65;2;&#12;",
        // A match that starts on the second byte of a double-byte character.
        "\xB0&#20013;&#20013;",
        "&#20013;&#20013;&#20013;",
        "&#&#&#65;65;65;&#65;",
        "&#20013&#99999;; &#20013;",
        // Joins across two removals of one step, and a join that a later duplicate replaces.
        "&#&#65;1&#65;;&#1;",
        "&#&#65;20013;&#99999;&#20013;&#65;",
        // Lead bytes around removals: the byte after a removal keeps its place in its character.
        "\x81&#65;\x81&#20013;&#20013;",
        "\x81\x81&#20013;\x81&#20013;&#65;",
    };
    for (const std::string& title : tricky) {
        EXPECT_EQ(Decoded(title), ReplaceMatchByMatch(title)) << title;
    }
    const std::vector<std::string> pieces = {"&#",  "&",      "#",        ";",        "1",    "2",        "65;",
                                             "12;", "20013;", "&#12;",    "&#20013;", "\xB0", "\xD6\xD0", "a",
                                             " ",   "&#65;",  "&#99999;", "0",        "\x81"};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string title;
        for (int n = random() % 24; n > 0; --n) {
            title += pieces[random() % pieces.size()];
        }
        ASSERT_EQ(Decoded(title), ReplaceMatchByMatch(title)) << testing::PrintToString(title);
    }
}

} // namespace
