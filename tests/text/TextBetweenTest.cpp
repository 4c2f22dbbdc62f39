/*
 * Checks TextBetween, which returns the text after a left delimiter and before the next right one,
 * searching from a 1-based start. Also checks SplitBlocks, which collects every such block into a
 * vector it clears first and returns their count, and ReplaceMany, which applies replacement pairs
 * in turn. A delimiter byte that is the second byte of a two-byte character is not seen.
 * SplitBlocks ignores case unless its options ask otherwise.
 */
#include "text/TextBetween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using text::SplitBlocks;
using text::SplitOptions;
using text::TextBetween;
using Blocks = std::vector<std::string>;

struct BetweenCase {
    std::string text;
    std::string left;
    std::string right;
    long long startPos;
    bool ignoreCase;
    std::string expected;
};

TEST(TextBetween, TableOfCases) {
    // #引号 in a delimiter matches a double quote. A missing or empty right delimiter gives empty
    // text, and an empty left one starts at startPos. startPos 0 acts as 1, and a start past the
    // end finds nothing. The right delimiter is searched only after the left one, so aXa gives X,
    // and inner spaces are kept.
    const std::vector<BetweenCase> cases = {
        {"a\"b\"c", "a#引号", "#引号", 1, false, "b"},
        {"{\"id\":\"42\"}", "#引号id#引号:#引号", "#引号", 1, false, "42"},
        {"a[b", "[", "]", 1, false, ""},
        {"]a[b", "[", "]", 1, false, ""},
        {"xdata=1;", "DATA=", ";", 1, true, "1"},
        {"xdata=1;", "DATA=", ";", 1, false, ""},
        {"abc]", "", "]", 1, false, "abc"},
        {"[abc]", "[", "", 1, false, ""},
        {"[a][b]", "[", "]", 2, false, "b"},
        {"[a][b]", "[", "]", 0, false, "a"},
        {"[a]", "[", "]", 5, false, ""},
        {"[ a ]", "[", "]", 1, false, " a "},
        {"aXa", "a", "a", 1, false, "X"},
        // 0xB0 0x5D is one character whose second byte is "]".
        {"[\xB0]x]", "[", "]", 1, false, "\xB0]x"},
        {"标题：中文名称。", "标题：", "。", 1, false, "中文名称"},
    };
    for (const BetweenCase& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.startPos, c.ignoreCase), c.expected)
            << c.text << " | " << c.left << " | " << c.right;
    }
}

TEST(SplitBlocks, BlankBlockEndsTheScan) {
    Blocks blocks;
    // Blocks are trimmed; the blank block { } stops the scan, so {c} after it is never read.
    EXPECT_EQ(SplitBlocks("x{ a }y{b}{ }{c}", "{", "}", blocks), 2);
    EXPECT_EQ(blocks, (Blocks{"a", "b"}));
}

TEST(SplitBlocks, NoLeftDelimiterGivesNothingAndCallsDoNotAccumulate) {
    Blocks blocks;
    EXPECT_EQ(SplitBlocks("{a}{b}", "{", "}", blocks), 2);
    // The second call replaces the vector's contents rather than appending to them.
    EXPECT_EQ(SplitBlocks("{c}", "{", "}", blocks), 1);
    EXPECT_EQ(blocks, Blocks{"c"});
    EXPECT_EQ(SplitBlocks("no braces", "{", "}", blocks), 0);
    EXPECT_TRUE(blocks.empty());
}

TEST(SplitBlocks, NoNestingAndIdenticalDelimitersGiveTheGaps) {
    Blocks blocks;
    // The first right after a left closes the block, so the inner { stays in the text. With one
    // delimiter for both sides, each closing quote also opens the next block, so the comma between
    // them is returned too.
    EXPECT_EQ(SplitBlocks("{a{b}c}", "{", "}", blocks), 1);
    EXPECT_EQ(blocks, Blocks{"a{b"});
    EXPECT_EQ(SplitBlocks("\"a\",\"b\"", "\"", "\"", blocks), 3);
    EXPECT_EQ(blocks, (Blocks{"a", ",", "b"}));
}

TEST(SplitBlocks, Options) {
    Blocks blocks;
    SplitOptions limit;
    limit.maxLength = 1;
    // A block longer than maxLength is skipped without ending the scan.
    EXPECT_EQ(SplitBlocks("{a}{bb}{c}", "{", "}", blocks, limit), 2);
    EXPECT_EQ(blocks, (Blocks{"a", "c"}));

    SplitOptions wrap;
    wrap.prefix = "<";
    wrap.suffix = ">";
    wrap.keepLeft = true;
    wrap.keepRight = true;
    // Prefix and suffix wrap the trimmed text, and the kept delimiters go outside them.
    EXPECT_EQ(SplitBlocks("{ a }{b}", "{", "}", blocks, wrap), 2);
    EXPECT_EQ(blocks, (Blocks{"{<a>}", "{<b>}"}));

    SplitOptions later;
    later.startPos = 2;
    EXPECT_EQ(SplitBlocks("{a}{b}", "{", "}", blocks, later), 1);
    EXPECT_EQ(blocks, Blocks{"b"});

    // By default delimiters match in any case; caseSensitive leaves only the block opened by the
    // lowercase <p>.
    EXPECT_EQ(SplitBlocks("<P>x</p><p>y</P>", "<p>", "</P>", blocks), 2);
    EXPECT_EQ(blocks, (Blocks{"x", "y"}));
    SplitOptions exact;
    exact.caseSensitive = true;
    EXPECT_EQ(SplitBlocks("<P>x</p><p>y</P>", "<p>", "</P>", blocks, exact), 1);
    EXPECT_EQ(blocks, Blocks{"y"});
}

TEST(SplitBlocks, DelimiterInsideDoubleByteCharacterIsNotSeen) {
    Blocks blocks;
    // The } after 0xB0 is its trail byte, so the block runs to the next }.
    EXPECT_EQ(SplitBlocks("{\xB0}a}{\xD6\xD0}", "{", "}", blocks), 2);
    EXPECT_EQ(blocks, (Blocks{"\xB0}a", "\xD6\xD0"}));
}

TEST(ReplaceMany, RemovesTabsAndLineBreaksKeepsSpaces) {
    EXPECT_EQ(text::ReplaceMany("a\tb\r\nc d\r\n", -1, 1, false, {{"\t", ""}, {"\r\n", ""}}), "abc d");
}

TEST(ReplaceMany, PairsInTurnCountStartAndCase) {
    // The arguments after the text are count, startPos and case sensitivity. Each pair runs on the
    // previous pair's output, so a becomes b and then c.
    EXPECT_EQ(text::ReplaceMany("ab", -1, 1, false, {{"a", "b"}, {"b", "c"}}), "cc");
    EXPECT_EQ(text::ReplaceMany("aXaXa", 1, 3, true, {{"X", "-"}}), "aXa-a");
    EXPECT_EQ(text::ReplaceMany("aXaXa", -1, 0, true, {{"X", "-"}}), "a-a-a");
    EXPECT_EQ(text::ReplaceMany("aXax", -1, 1, false, {{"x", "-"}}), "a-a-");
    EXPECT_EQ(text::ReplaceMany("aXax", -1, 1, true, {{"x", "-"}}), "aXa-");
    // An empty search text is skipped, and the next pair still applies.
    EXPECT_EQ(text::ReplaceMany("abc", -1, 1, true, {{"", "z"}, {"b", ""}}), "ac");
}

} // namespace
