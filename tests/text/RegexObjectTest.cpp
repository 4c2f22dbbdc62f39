/*
 * Exercises RegexObject, which compiles a pattern with Create, finds matches with Execute and
 * keeps them for MatchText and SubMatchText, both numbered from 1, and rewrites text with Replace.
 * The cases pin down the flags Create takes: ignoring case, multiline anchors and global search,
 * all on by default. They also cover the replacement syntax and what copies keep. A failed Create
 * or a search error leaves no pattern or no matches rather than stale ones.
 */
#include "text/RegexObject.h"

#include <gtest/gtest.h>

namespace {

using text::RegexObject;

TEST(RegexObject, ReferencesAndTheirDigits) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("&#(\\d+);"));
    EXPECT_EQ(regex.Execute("中&#20013;x&#25991;"), 2);
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(regex.MatchText(1), "&#20013;");
    EXPECT_EQ(regex.MatchText(2), "&#25991;");
    EXPECT_EQ(regex.SubMatchText(1, 1), "20013");
    EXPECT_EQ(regex.SubMatchText(2, 1), "25991");
    // SubMatchCount gives the groups per match, here the one capture group.
    EXPECT_EQ(regex.SubMatchCount(), 1);
    EXPECT_EQ(regex.Pattern(), "&#(\\d+);");
}

TEST(RegexObject, NoMatchGivesZeroAndNoGroups) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("&#(\\d+);"));
    EXPECT_EQ(regex.Execute("plain title"), 0);
    // With no match, SubMatchCount falls to 0 even though the pattern has a group.
    EXPECT_EQ(regex.SubMatchCount(), 0);
    EXPECT_EQ(regex.MatchText(1), "");
}

TEST(RegexObject, BlankOrInvalidPatternAndNoPatternFindNothing) {
    RegexObject regex;
    EXPECT_EQ(regex.Execute("abc"), 0);
    EXPECT_EQ(regex.Replace("abc", "x"), "abc");
    EXPECT_EQ(regex.Pattern(), "");
    // Blank means spaces, including the full-width pair, and the last two patterns fail to
    // compile. Each failed Create also drops the pattern a set just before it.
    for (const char* pattern : {"", "   ", "\xA1\xA1 ", "(", "a{2,1}"}) {
        ASSERT_TRUE(regex.Create("a"));
        EXPECT_FALSE(regex.Create(pattern)) << pattern;
        EXPECT_EQ(regex.Pattern(), "");
        EXPECT_EQ(regex.Execute("aaa"), 0);
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.Replace("aaa", "x"), "aaa");
    }
}

// Only the blank check looks past spaces; the stored pattern keeps its leading space and matches
// only the second a.
TEST(RegexObject, PatternIsKeptUntrimmed) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create(" a"));
    EXPECT_EQ(regex.Pattern(), " a");
    EXPECT_EQ(regex.Execute("a a"), 1);
}

TEST(RegexObject, NumbersOutOfRangeGiveEmptyText) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("(a)(b)?"));
    ASSERT_EQ(regex.Execute("xa"), 1);
    // Indexes below 1 or past the count give empty text, as does the unmatched optional group
    // (b)?, which still counts toward SubMatchCount.
    EXPECT_EQ(regex.MatchText(0), "");
    EXPECT_EQ(regex.MatchText(2), "");
    EXPECT_EQ(regex.MatchText(-1), "");
    EXPECT_EQ(regex.SubMatchText(1, 0), "");
    EXPECT_EQ(regex.SubMatchText(1, 3), "");
    EXPECT_EQ(regex.SubMatchText(2, 1), "");
    EXPECT_EQ(regex.SubMatchText(1, 1), "a");
    EXPECT_EQ(regex.SubMatchText(1, 2), "");
    EXPECT_EQ(regex.SubMatchCount(), 2);
}

TEST(RegexObject, Flags) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("abc"));
    // Ignoring case is the default, and false as the second argument makes ABC fail. The third
    // argument stops ^ from matching after a newline. The fourth stops after the first match, also
    // in Replace.
    EXPECT_EQ(regex.Execute("ABC abc"), 2);
    ASSERT_TRUE(regex.Create("abc", false));
    EXPECT_EQ(regex.Execute("ABC abc"), 1);
    ASSERT_TRUE(regex.Create("^b"));
    EXPECT_EQ(regex.Execute("a\nb"), 1);
    ASSERT_TRUE(regex.Create("^b", true, false));
    EXPECT_EQ(regex.Execute("a\nb"), 0);
    ASSERT_TRUE(regex.Create("a", true, true, false));
    EXPECT_EQ(regex.Execute("aaa"), 1);
    EXPECT_EQ(regex.Replace("aaa", "b"), "baa");
}

TEST(RegexObject, IgnoringCaseFoldsAsciiLettersOnly) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("\xC0"));
    // Even with case ignored, the high bytes 0xC0 and 0xE0 do not match each other.
    EXPECT_EQ(regex.Execute("\xE0"), 0);
}

TEST(RegexObject, EmptyMatchesStepOverWholeCharacters) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("x*"));
    // The matches are an empty one, x, an empty one and one at the end. After an empty match the
    // search moves on by a whole character, so the pair 0xB0 0xA1 yields two empty matches, not
    // three.
    EXPECT_EQ(regex.Execute("axb"), 4);
    EXPECT_EQ(regex.MatchText(2), "x");
    EXPECT_EQ(regex.Execute("\xB0\xA1"), 2);
}

TEST(RegexObject, CopiesShareThePatternAndTheLastMatches) {
    RegexObject original;
    ASSERT_TRUE(original.Create("(\\d)"));
    ASSERT_EQ(original.Execute("a1b2"), 2);
    // The copy holds the pattern and both matches of original.
    RegexObject copy(original);
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubMatchText(2, 1), "2");
    EXPECT_EQ(copy.Pattern(), "(\\d)");
    // A new search replaces only the searching object's matches.
    ASSERT_EQ(original.Execute("7"), 1);
    EXPECT_EQ(copy.MatchText(2), "2");
    RegexObject assigned;
    assigned = original;
    EXPECT_EQ(assigned.MatchText(1), "7");
    EXPECT_EQ(assigned.Execute("123"), 3);
}

TEST(RegexObject, ReplacementSyntax) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("(\\w+)@(\\w+)"));
    EXPECT_EQ(regex.Replace("a@b c@d", "$2@$1"), "b@a d@c");
    // $& is the whole match and $$ a dollar sign. $9 and $0 name no group and stay literal. $` and
    // $' are the text before and after the match, both empty here.
    EXPECT_EQ(regex.Replace("a@b", "[$&|$$|$9|$0|$`|$']"), "[a@b|$|$9|$0||]");
    EXPECT_EQ(regex.Replace("x a@b y", "<$`>"), "x <x > y");
    // With two groups, $12 reads as group 1 followed by 2.
    EXPECT_EQ(regex.Replace("a@b", "$12"), "a2");
    // With ten groups "$10" is the tenth, not the first followed by "0".
    ASSERT_TRUE(regex.Create("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"));
    EXPECT_EQ(regex.Replace("abcdefghij", "$10"), "j");
    ASSERT_TRUE(regex.Create("(a)(b)(c)(d)(e)(f)(g)(h)(i)j"));
    // With nine groups, $10 is group 1 followed by 0, giving a0.
    EXPECT_EQ(regex.Replace("abcdefghij", "$10"), "a0");
    ASSERT_TRUE(regex.Create("(\\w+)@(\\w+)"));
    // The second Create replaces the first; with the global flag off, only the first pair is
    // swapped.
    ASSERT_TRUE(regex.Create("(\\w+)@(\\w+)", true, true, false));
    EXPECT_EQ(regex.Replace("a@b c@d", "$2@$1"), "b@a c@d");
}

TEST(RegexObject, LongSubjectBeyondTheJitStackStillMatches) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("(a|b)+"));
    std::string subject;
    for (int i = 0; i < 800; ++i) {
        subject += "ab";
    }
    // A 1600-byte subject must still match as one whole run, with no error left in LastError.
    EXPECT_EQ(regex.Execute(subject), 1);
    EXPECT_EQ(regex.MatchText(1), subject);
    EXPECT_EQ(regex.LastError(), 0);
}

TEST(RegexObject, AnErrorIsNotReadAsNoMatch) {
    // Forty a's ending in b make the nested repetition backtrack exponentially, and the cases
    // expect the search to give up with a negative LastError.
    const std::string runaway = std::string(40, 'a') + "b";
    struct Case {
        const char* pattern;
        std::string subject;
    };
    // The second one errs after a first match: the list is empty, not cut short.
    const Case cases[] = {{"(a+)+$", runaway}, {"x|(a+)+$", "x" + runaway}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexObject regex;
        ASSERT_TRUE(regex.Create(c.pattern));
        // An erring search reports 0 and keeps no matches, and Replace returns the subject
        // unchanged.
        EXPECT_EQ(regex.Execute(c.subject), 0);
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.MatchText(1), "");
        EXPECT_LT(regex.LastError(), 0);
        EXPECT_EQ(regex.Replace(c.subject, "-"), c.subject);
        EXPECT_LT(regex.LastError(), 0);
        // A search that ends normally clears it.
        EXPECT_EQ(regex.Execute("aaa"), 1);
        EXPECT_EQ(regex.LastError(), 0);
    }
}

} // namespace
