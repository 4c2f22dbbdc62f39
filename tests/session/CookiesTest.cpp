/*
 * Checks the cookie-string helpers. MergeCookies strips spaces, lets incoming entries win by name,
 * drops entries ending in =deleted and exact duplicates, and writes the result back into base as
 * well as returning it. A literal version built on list searches serves as the oracle on random
 * strings. The entry-name and list helpers are checked on their own. Capture reads a domain's
 * cookies from the shared store, which a fixture empties before and after each test.
 */
#include "session/Cookies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "http/CookieStore.h"
#include "text/GbkText.h"

namespace {

struct MergeCase {
    std::string base;
    std::string incoming;
    std::string result;
};

// Readable case names in test listings: the texts, GBK bytes as \xNN.
void PrintTo(const MergeCase& c, std::ostream* out) {
    auto quoted = [out](const std::string& text) {
        *out << '"';
        // Printable ASCII is written as it is; any other byte is written as two uppercase hex
        // digits from its high and low nibbles, so 0xA1 prints as \xA1.
        for (unsigned char ch : text) {
            if (ch >= 0x20 && ch < 0x7F) {
                *out << ch;
            } else {
                static const char* digits = "0123456789ABCDEF";
                *out << "\\x" << digits[ch >> 4] << digits[ch & 15];
            }
        }
        *out << '"';
    };
    quoted(c.base);
    *out << " + ";
    quoted(c.incoming);
}

class MergeCookiesTest : public testing::TestWithParam<MergeCase> {};

// Worked case: with "b=3; c=deleted" coming in, incoming entries go first. a=1 from base is added,
// b=2 is skipped because b is present, and c=deleted is dropped, giving "b=3; a=1". Names match
// case-sensitively, so Sid survives sid=3. Within base the first duplicate name wins, while
// duplicate names in incoming all stay unless the texts are identical.
TEST_P(MergeCookiesTest, IncomingWinsAndBaseHoldsTheResult) {
    const MergeCase& c = GetParam();
    std::string base = c.base;
    std::string incoming = c.incoming;

    EXPECT_EQ(session::MergeCookies(base, incoming), c.result);
    EXPECT_EQ(base, c.result);
    // The caller's incoming string is changed too: it loses its spaces in place.
    EXPECT_EQ(incoming.find(' '), std::string::npos);
}

// "　" is the full-width space (A1 A1 at run time).
INSTANTIATE_TEST_SUITE_P(
    Table, MergeCookiesTest,
    testing::Values(MergeCase{"a=1; b=2", "b=3; c=deleted", "b=3; a=1"}, MergeCase{"a=1; c=5", "c=deleted", "a=1"},
                    MergeCase{"x=hello world", "", "x=helloworld"}, MergeCase{"", "", ""}, MergeCase{"   ", " 　 ", ""},
                    MergeCase{"a=1; a=2", "", "a=1"}, MergeCase{"", "a=1; a=2", "a=1; a=2"},
                    MergeCase{"", "a=1; a=1", "a=1"}, MergeCase{"a=1;", "", "a=1"},
                    MergeCase{"a=1;;b=2", "", "a=1; ; b=2"}, MergeCase{"=v", "", "=v"}, MergeCase{"=deleted", "", ""},
                    MergeCase{"x=Deleted", "", "x=Deleted"}, MergeCase{"a=1;　b=中 文", "", "a=1; b=中文"},
                    MergeCase{"Sid=1; sid=2", "sid=3", "sid=3; Sid=1"},
                    MergeCase{"t=1; u=2", "t=deleted; u=deleted", ""}));

TEST(MergeCookiesInOutTest, IncomingLosesItsSpacesInTheCallersVariable) {
    std::string base = "a=1";
    std::string incoming = "b = 2; c=3 ";
    session::MergeCookies(base, incoming);
    // Incoming keeps its bare semicolons, while base is rebuilt with "; " between entries.
    EXPECT_EQ(incoming, "b=2;c=3");
    EXPECT_EQ(base, "b=2; c=3; a=1");
}

// The merge's steps read literally, with the list searches: the oracle for the hashed merge.
std::string MergeByListSearch(std::string base, std::string incoming) {
    // Incoming entries are seeded first, so they win. A base entry is added only if its name is
    // absent from merged, which also holds earlier base entries.
    std::vector<std::string> merged = text::Split(text::RemoveSpaces(incoming), ";");
    for (const std::string& entry : text::Split(text::RemoveSpaces(base), ";")) {
        if (!session::ContainsCookieName(merged, session::CookieEntryName(entry))) {
            merged.push_back(entry);
        }
    }
    std::string out;
    for (const std::string& entry : merged) {
        // The length test keeps substr in range; the suffix match is case-sensitive, so =Deleted
        // stays.
        if (entry.size() < 8 || entry.substr(entry.size() - 8) != "=deleted") {
            out += entry + "; ";
        }
    }
    if (!out.empty()) {
        // Drops the trailing "; " left after the last entry; an empty result is left alone.
        out.resize(out.size() - 2);
    }
    std::vector<std::string> kept;
    std::string unique;
    // A second pass drops pieces already kept, by exact text; FindTextInList gives -1 when the
    // piece is absent.
    for (const std::string& piece : text::Split(out, "; ")) {
        if (session::FindTextInList(kept, piece) == -1) {
            unique += piece + "; ";
            kept.push_back(piece);
        }
    }
    if (!unique.empty()) {
        unique.resize(unique.size() - 2);
    }
    return unique;
}

TEST(MergeCookiesInOutTest, SameResultAsTheListSearchesOnRandomStrings) {
    // Separators, the deleted suffix, a capital letter and GBK byte pairs, including the
    // full-width space, are mixed to reach the edge cases.
    const std::vector<std::string> pieces = {"a", "b",  "A", "=",        "1",        "2",
                                             ";", "; ", " ", "=deleted", "\xA1\xA1", "\xD6\xD0"};
    // A fixed seed makes any failing round reproducible; each string gets 0 to 15 pieces.
    std::mt19937 random(5);
    for (int round = 0; round < 5000; ++round) {
        std::string base;
        std::string incoming;
        for (int n = random() % 16; n > 0; --n) {
            base += pieces[random() % pieces.size()];
        }
        for (int n = random() % 16; n > 0; --n) {
            incoming += pieces[random() % pieces.size()];
        }
        // The oracle runs first, on copies, because MergeCookies rewrites base and incoming in
        // place.
        const std::string expected = MergeByListSearch(base, incoming);
        ASSERT_EQ(session::MergeCookies(base, incoming), expected) << base << " + " << incoming;
    }
}

TEST(CookieListTest, EntryNamesAndListSearch) {
    // The name is the text before the first '=', with spaces trimmed, or the whole entry when
    // there is no '='.
    EXPECT_EQ(session::CookieEntryName(" sid =1"), "sid");
    EXPECT_EQ(session::CookieEntryName("a=b=c"), "a");
    EXPECT_EQ(session::CookieEntryName("flag"), "flag");
    EXPECT_EQ(session::CookieEntryName("=v"), "");

    std::vector<std::string> entries = {"a=1", "b", "=x"};
    EXPECT_TRUE(session::ContainsCookieName(entries, "b"));
    EXPECT_TRUE(session::ContainsCookieName(entries, ""));
    EXPECT_FALSE(session::ContainsCookieName(entries, "A"));

    // The position is 1-based and of the first match: in {"x","y","x"}, x gives 1 and y gives 2.
    EXPECT_EQ(session::FindTextInList({"x", "y", "x"}, "x"), 1);
    EXPECT_EQ(session::FindTextInList({"x", "y", "x"}, "y"), 2);
    EXPECT_EQ(session::FindTextInList({"x", "y"}, "z"), -1);
    EXPECT_EQ(session::FindTextInList({}, ""), -1);

    EXPECT_EQ(session::RemoveDuplicateEntries("a; b; a; b; c", "; "), "a; b; c");
    // The first occurrence is kept, and the empty piece after the trailing separator leaves no
    // mark in the result.
    EXPECT_EQ(session::RemoveDuplicateEntries("a|b|a|", "|"), "a|b");
    EXPECT_EQ(session::RemoveDuplicateEntries("", "; "), "");
}

class CaptureTest : public testing::Test {
protected:
    // The store is shared across the process, so it is cleared on both sides of each test.
    void SetUp() override { http::CookieStore::Shared().Clear(); }
    void TearDown() override { http::CookieStore::Shared().Clear(); }
};

TEST_F(CaptureTest, TakesTheDomainsCookiesIncludingHttpOnlyOnes) {
    http::CookieStore& store = http::CookieStore::Shared();
    store.SetFromHeader("https://login.taobao.com/member/login.jhtml", "_tb_token_=abc; Domain=.taobao.com; Path=/");
    store.SetFromHeader("https://login.taobao.com/member/login.jhtml",
                        "cookie2=s e; Domain=taobao.com; Path=/; HttpOnly");
    store.SetFromHeader("https://login.taobao.com/member/login.jhtml", "login=only; Path=/");
    store.SetFromHeader("https://www.tmall.com/", "other=1; Domain=tmall.com; Path=/");

    // Only cookies sent to taobao.com are taken. The host-only cookie of the login sub-domain and
    // the tmall.com one are left out, HttpOnly ones are kept, and spaces are removed from values.
    EXPECT_EQ(session::CaptureBrowserCookies("taobao.com"), "_tb_token_=abc; cookie2=se");
}

TEST_F(CaptureTest, DeliversCookieStringsOfAnyLength) {
    http::CookieStore& store = http::CookieStore::Shared();
    std::string expected;
    // Sixty entries of 94 or 95 bytes, every second one HttpOnly, are expected back in the order
    // they were set.
    for (int i = 0; i < 60; ++i) {
        std::string entry = "c" + std::to_string(i) + "=" + std::string(90, static_cast<char>('a' + i % 26));
        store.SetFromHeader("http://taobao.com/", entry + (i % 2 ? "; HttpOnly" : ""));
        expected += (expected.empty() ? "" : "; ") + entry;
    }
    // Guards the premise that the text really runs past 3000 bytes.
    ASSERT_GT(expected.size(), 3000u);

    EXPECT_EQ(session::CaptureBrowserCookies("taobao.com"), expected);
}

TEST_F(CaptureTest, EmptyStoreGivesEmptyText) {
    EXPECT_EQ(session::CaptureBrowserCookies("taobao.com"), "");
}

} // namespace
