#include "text/Encoding.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <unicode/uchar.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using text::GbkToUtf8;
using text::UrlEncode;
using text::Utf8ToGbk;

struct EncodeCase {
    std::string text;
    bool keepUnreserved;
    bool utf8;
    std::string expected;
};

TEST(UrlEncode, TableOfCases) {
    const std::vector<EncodeCase> cases = {
        {"中", false, true, "%E4%B8%AD"},
        {"中", false, false, "%D6%D0"},
        {"中", true, true, "%E4%B8%AD"},
        {"a-Z_0.~", true, false, "a-Z%5F0.%7E"},
        {"a-Z_0.~", false, false, "%61%2D%5A%5F%30%2E%7E"},
        {"a b*/+", true, true, "a%20b%2A%2F%2B"},
        {"\x01\x0F", true, false, "%01%0F"},
        {"", false, false, ""},
        {"", true, false, ""},
        {"", false, true, ""},
        {"", true, true, ""},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(UrlEncode(c.text, c.keepUnreserved, c.utf8), c.expected)
            << c.text << " keep " << c.keepUnreserved << " utf8 " << c.utf8;
    }
}

TEST(UrlEncode, DoubleEncoding) {
    EXPECT_EQ(UrlEncode(UrlEncode("中", false, true), true, true), "%25E4%25B8%25AD");
}

TEST(Charset, ConversionsBetweenGbkUtf8AndWide) {
    EXPECT_EQ(GbkToUtf8("中文 ok"), "\xE4\xB8\xAD\xE6\x96\x87 ok");
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87 ok"), "中文 ok");
    EXPECT_EQ(text::TextToWide("中", 936), std::string("\x2D\x4E\0\0", 4));
    EXPECT_EQ(text::TextToWide("A"), std::string("A\0\0\0", 4));
    EXPECT_EQ(text::TextToWide(""), std::string(2, '\0'));
    EXPECT_EQ(text::WideToText(std::string("\x2D\x4E\0\0\x41\0", 6), 936), "中");
    EXPECT_EQ(text::WideToText(std::string("\x2D\x4E", 2), 65001), "\xE4\xB8\xAD");
}

// clang-format off
TEST(Charset, MissingCharactersBecomeQuestionMarksAndBadInputASubstitute) {
    // U+0E01 (Thai) and U+1F600 (outside the BMP) are not in GBK.
    EXPECT_EQ(Utf8ToGbk("a\xE0\xB8\x81" "b\xF0\x9F\x98\x80" "c"), "a?b?c");
    EXPECT_EQ(Utf8ToGbk("\xC3\x28"), "?(");
    EXPECT_EQ(GbkToUtf8("\x81\x20" "a"), "\xEF\xBF\xBD a");
    EXPECT_EQ(GbkToUtf8("a\xD6"), "a\xEF\xBF\xBD");
    // An unpaired surrogate.
    EXPECT_EQ(text::WideToText(std::string("\x00\xD8\x41\x00", 4), 936), "?A");
    EXPECT_EQ(text::WideToText(std::string("\x00\xD8\x41\x00", 4), 65001), "\xEF\xBF\xBD" "A");
}

// clang-format on
// The one-pass UTF-16 conversions give what the way through UTF-8 gives.
TEST(Charset, Utf16ConversionsAgreeWithTheWayThroughUtf8) {
    const std::string gbkCases[] = {
        "",
        "abc",
        "补水保湿面膜",
        "\x80",                       // the euro sign
        "\xA1",                       // a lead byte without its trail: a substitute
        "\x81\x20x",                   // a lead byte before a byte that cannot trail
        std::string("面\0膜", 5),      // ends at the first zero byte
    };
    for (const std::string& gbk : gbkCases) {
        SCOPED_TRACE(testing::PrintToString(gbk));
        const std::u16string units = text::GbkToUtf16(gbk);
        const std::string wide = text::TextToWide(GbkToUtf8(gbk));
        ASSERT_EQ(units.size() * 2 + 2, wide.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i], static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                                      static_cast<unsigned char>(wide[2 * i + 1]) << 8));
        }
        EXPECT_EQ(text::Utf16ToGbk(units), Utf8ToGbk(GbkToUtf8(gbk)));
    }
    // Characters code page 936 lacks become "?", a lone surrogate too; a zero unit ends the text.
    EXPECT_EQ(text::Utf16ToGbk(u"a\u00E9\u20ACb"), Utf8ToGbk("a\xC3\xA9\xE2\x82\xAC" "b"));
    EXPECT_EQ(text::Utf16ToGbk(u"\U0001F600x"), Utf8ToGbk("\xF0\x9F\x98\x80x"));
    EXPECT_EQ(text::Utf16ToGbk(std::u16string(u"a\xD800" u"b")), "a?b");
    EXPECT_EQ(text::Utf16ToGbk(std::u16string(u"\u9762\0\u819C", 3)), "面");
}

TEST(Charset, ConversionStopsAtTheFirstZeroByte) {
    EXPECT_EQ(GbkToUtf8(std::string("a\0b", 3)), "a");
    EXPECT_EQ(Utf8ToGbk(std::string("\xE4\xB8\xAD\0x", 5)), "中");
    EXPECT_EQ(UrlEncode(std::string("a\0b", 3)), "%61");
}

// Each thread keeps its converters between calls: a call cut off inside a character, or one
// with a character to substitute, leaves nothing behind for the next call on any thread.
TEST(Charset, ConversionsKeepNoStateBetweenCallsAndThreads) {
    struct Case {
        bool toUtf8;
        std::string in;
        std::string out;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {true, "a\xD6", "a\xEF\xBF\xBD"},
        {true, "\xD0" "b", "\xE8\xA1\x8E"},
        {true, "中文 ok", "\xE4\xB8\xAD\xE6\x96\x87 ok"},
        {false, "\xE4\xB8", "?"},
        {false, "\xAD" "x", "?x"},
        {false, "a\xF0\x9F\x98\x80" "b", "a?b"},
        {false, "\xE4\xB8\xAD\xE6\x96\x87 ok", "中文 ok"},
    };
    // clang-format on
    const auto runAll = [&cases](int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            for (const Case& c : cases) {
                wrong += (c.toUtf8 ? GbkToUtf8(c.in) : Utf8ToGbk(c.in)) != c.out;
            }
        }
        return wrong;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.toUtf8 ? GbkToUtf8(c.in) : Utf8ToGbk(c.in), c.out) << c.in;
    }
    std::vector<int> wrong(4, -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, &runAll, t] { wrong[t] = runAll(300); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

std::string Iconv(const char* to, const char* from, const std::string& in) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv converter " << from << " to " << to;
        return {};
    }
    std::string out(16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    return ok ? out.substr(0, out.size() - outLeft) : std::string();
}

// Every GBK code from 0x8140 to 0xFEFE against the C library's own CP936 table. Known differences,
// kept on purpose because they are what Windows code page 936 does:
// - the user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0) and a few unassigned cells of the
//   symbol rows map to the private use area; the C library rejects them;
// - the single byte 0xFF maps to U+F8F5; the C library rejects it. 0x80 is the euro sign in both.
TEST(Charset, AgreesWithTheCLibraryCp936OnTheWholeDoubleByteRange) {
    int agreed = 0;
    int privateUse = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string ours = GbkToUtf8(gbk);
            const std::string theirs = Iconv("UTF-8", "CP936", gbk);
            if (!theirs.empty()) {
                ASSERT_EQ(ours, theirs) << std::hex << lead << trail;
                ++agreed;
            } else {
                // Three-byte UTF-8 from EE 80 80 (U+E000) to EF A3 BF (U+F8FF).
                ASSERT_EQ(ours.size(), 3u) << std::hex << lead << trail;
                const std::string_view code(ours);
                ASSERT_TRUE(code >= "\xEE\x80\x80" && code <= "\xEF\xA3\xBF") << std::hex << lead << trail;
                ++privateUse;
            }
            ASSERT_EQ(Utf8ToGbk(ours), gbk) << std::hex << lead << trail;
        }
    }
    EXPECT_EQ(agreed, 21791);
    EXPECT_EQ(privateUse, 2149);
    EXPECT_EQ(GbkToUtf8("\x80"), Iconv("UTF-8", "CP936", "\x80"));
    EXPECT_EQ(GbkToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(GbkToUtf8("\xFF"), "\xEF\xA3\xB5");
    EXPECT_EQ(Iconv("UTF-8", "CP936", "\xFF"), "");
}

std::string Utf8Of(unsigned code) {
    if (code < 0x80) {
        return std::string(1, static_cast<char>(code));
    }
    if (code < 0x800) {
        return {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    }
    return {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
            static_cast<char>(0x80 | (code & 0x3F))};
}

// From Unicode to GBK for every BMP character the C library maps (U+0001 to U+FFFF).
TEST(Charset, AgreesWithTheCLibraryCp936FromUnicode) {
    int agreed = 0;
    for (unsigned code = 1; code <= 0xFFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        const std::string utf8 = Utf8Of(code);
        const std::string theirs = Iconv("CP936", "UTF-8", utf8);
        if (theirs.empty()) {
            continue;
        }
        ASSERT_EQ(Utf8ToGbk(utf8), theirs) << std::hex << code;
        ++agreed;
    }
    EXPECT_GT(agreed, 21000);
}

// Default-ignorable code points (soft hyphen, variation selectors, tags, ...) that GBK lacks become
// "?" like any other missing character; the few that GBK has keep their bytes.
TEST(Charset, DefaultIgnorableCharactersGbkLacksBecomeQuestionMarks) {
    int ignorable = 0;
    int questionMarks = 0;
    for (UChar32 code = 1; code <= 0x10FFFF; ++code) {
        if (!u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || (code >= 0xD800 && code <= 0xDFFF)) {
            continue;
        }
        ++ignorable;
        std::string utf8;
        if (code < 0x10000) {
            utf8 = Utf8Of(static_cast<unsigned>(code));
        } else {
            utf8 = {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
        }
        const std::string theirs = Iconv("CP936", "UTF-8", utf8);
        const std::string expected = theirs.empty() ? "?" : theirs;
        questionMarks += expected == "?";
        ASSERT_EQ(Utf8ToGbk("a" + utf8 + "b"), "a" + expected + "b") << std::hex << code;
    }
    EXPECT_GT(ignorable, 4000);
    EXPECT_GT(questionMarks, 4000);
}

} // namespace

namespace {

// Whether UTF-8 text holds a C0 or C1 control character or DEL.
bool HoldsControl(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < utf8.size() &&
                                      static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                                      static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)) {
            return true;
        }
    }
    return false;
}

TEST(ReplaceControls, TerminalSequencesLoseTheirControlCharacters) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "面膜 100ml", "面膜 100ml"},
        {"clear screen", "\x1B[2J标题", "?[2J标题"},
        {"clipboard (OSC 52)", "\x1B]52;c;cm0gLXJm\x07标题", "?]52;c;cm0gLXJm?标题"},
        {"string terminator", "\x1B]0;title\x1B\\", "?]0;title?\\"},
        {"line breaks, tab, DEL", "a\r\nb\tc\x7F", "a??b?c?"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        // Bytes 0x80-0x9F inside GBK characters are no C1 controls: 丂 (81 40), a CJK character
        // whose both bytes are 9B (8-bit CSI), 癄 (B0 9B), the euro sign (80).
        {"GBK with 0x80-0x9F bytes", "\x81\x40\x9B\x9B\xB0\x9B\x80", "\x81\x40\x9B\x9B\xB0\x9B\x80"},
        // A lead byte before ESC is no character: the ESC after it is still one.
        {"lead byte then ESC", "\x81\x1B[2J", "\x81?[2J"},
        {"lead byte at the end", "a\x81", "a\x81"},
        // A C1 control taken in from UTF-8 is no GBK character at all.
        {"C1 from UTF-8", Utf8ToGbk("\xC2\x9B" "2J"), "?2J"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::ReplaceControls(c.in), c.out) << c.name;
    }
}

// Every one- and two-byte text, also followed by ESC: nothing decoded from the result is a control
// character, and a two-byte text that is one character that is none comes out unchanged.
TEST(ReplaceControls, NoByteSequenceDecodesToAControlAndCharactersStay) {
    int kept = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string pair{static_cast<char>(a), static_cast<char>(b)};
            for (const std::string& in : {pair, pair + "\x1B"}) {
                const std::string out = text::ReplaceControls(in);
                ASSERT_FALSE(HoldsControl(GbkToUtf8(out))) << std::hex << a << " " << b << " " << in.size();
            }
            const std::string decoded = GbkToUtf8(pair);
            // GBK's double-byte range, where the converter reads one character (no substitute).
            const bool oneCharacter = a >= 0x81 && a <= 0xFE && b >= 0x40 && b <= 0xFE && b != 0x7F &&
                                      decoded.size() >= 2 && decoded.size() <= 3 && decoded != "\xEF\xBF\xBD";
            if (oneCharacter && !HoldsControl(decoded)) {
                EXPECT_EQ(text::ReplaceControls(pair), pair) << std::hex << a << " " << b;
                ++kept;
            }
        }
    }
    // GBK's double-byte characters (and the user-defined areas) are well over 20,000.
    EXPECT_GT(kept, 20000);
}

} // namespace
