#include "text/DecodeCharRefs.h"

#include "text/GbkCursor.h"
#include "text/GbkText.h"
#include "text/RegexObject.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <iconv.h>

namespace text {

namespace {

using Gb2312Table = std::array<std::uint16_t, 0x10000>;

// GB2312 (EUC-CN) bytes of each code point from U+1000 on, 0 where GB2312 lacks it; built once
// with the C library's "GB2312" converter, which shares GNU libiconv's table.
const Gb2312Table& Gb2312() {
    static const std::unique_ptr<Gb2312Table> table = [] {
        auto built = std::make_unique<Gb2312Table>();
        built->fill(0);
        const iconv_t cd = iconv_open("GB2312", "UTF-32LE");
        // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return built;
        }
        for (std::uint32_t code = 0x1000; code <= 0xFFFF; ++code) {
            if (code >= 0xD800 && code <= 0xDFFF) {
                continue;
            }
            const unsigned char in[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8), 0, 0};
            unsigned char out[4] = {};
            char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
            char* outPtr = reinterpret_cast<char*>(out);
            std::size_t inLeft = sizeof in;
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                sizeof out - outLeft == 2) {
                (*built)[code] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
            }
        }
        iconv_close(cd);
        return built;
    }();
    return *table;
}

// The reference is read by the five characters after "&#"; only a number with exactly four
// hexadecimal digits outside the surrogates can name a GB2312 character.
std::string Replacement(std::string_view reference) {
    const int number = LeadingInt(reference.substr(2, 5));
    if (number < 0x1000 || number > 0xFFFF || (number >= 0xD800 && number <= 0xDFFF)) {
        return {};
    }
    const std::uint16_t bytes = Gb2312()[static_cast<std::size_t>(number)];
    if (bytes == 0) {
        return {};
    }
    return {static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
}

bool CanEndReferencePart(char c) {
    return c == '&' || c == '#' || (c >= '0' && c <= '9');
}

bool CanStartReferencePart(char c) {
    return c == '#' || c == ';' || (c >= '0' && c <= '9');
}

// Each match text is replaced everywhere in turn: the plain reading of the rule, used when the
// one-pass form cannot be shown to give the same text.
std::string DecodeByReplacing(std::string text, const RegexObject& regex, int count) {
    for (int i = 1; i <= count; ++i) {
        const std::string reference = regex.MatchText(i);
        text = Replace(text, reference, Replacement(reference));
    }
    return text;
}

// Every occurrence of a reference in the original text is one of the matches, and a character put
// in never forms part of a reference, so substituting each match where it stands gives the same
// text as replacing match by match - unless a match starts inside a double-byte character (the
// replace would not see it) or a removal joins two pieces into a new reference (a later replace
// would catch it). Both are detected, and the caller then takes the plain way.
bool DecodeInOnePass(const std::string& text, const RegexObject& regex, int count, std::string& out) {
    GbkCursor cursor(text);
    std::vector<std::size_t> joins;
    out.clear();
    out.reserve(text.size());
    std::size_t copied = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string reference = regex.MatchText(i);
        const std::size_t at = text.find(reference, copied);
        if (at == std::string::npos || !cursor.IsCharStart(at)) {
            return false;
        }
        out.append(text, copied, at - copied);
        const std::string character = Replacement(reference);
        if (character.empty()) {
            joins.push_back(out.size());
        }
        out += character;
        copied = at + reference.size();
    }
    out.append(text, copied, std::string::npos);
    for (const std::size_t join : joins) {
        if (join > 0 && join < out.size() && CanEndReferencePart(out[join - 1]) && CanStartReferencePart(out[join])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string DecodeCharRefs(std::string& text) {
    // Compiled once: every title of a listing passes through here. Each call works on its own
    // copy, which shares only the compiled pattern.
    static const RegexObject pattern = [] {
        RegexObject regex;
        regex.Create("&#(\\d+);");
        return regex;
    }();
    RegexObject regex = pattern;
    if (regex.Pattern().empty()) {
        return text;
    }
    const int count = regex.Execute(text);
    if (count == 0) {
        return text;
    }
    std::string decoded;
    if (!DecodeInOnePass(text, regex, count, decoded)) {
        decoded = DecodeByReplacing(text, regex, count);
    }
    text = std::move(decoded);
    return text;
}

} // namespace text
