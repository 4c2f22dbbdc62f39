#include "text/Encoding.h"

#include "text/GbkCursor.h"
#include "text/GbkText.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace text {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// windows-936-2000 is ICU's table of Windows code page 936 itself (euro at 0x80, the user-defined
// areas on the private use area), so the bytes match what Windows produces.
Converter OpenConverter(int codePage) {
    const char* name = nullptr;
    if (codePage == 65001) {
        name = "UTF-8";
    } else if (codePage == 936 || codePage == 0) {
        name = "windows-936-2000";
    } else {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

// ICU's own substitution skips the code points Unicode calls default-ignorable (U+00AD, the
// variation selectors, ...); every character the code page lacks is to become "?".
void SubstituteEvery(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                     UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) {
        return;
    }
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

// Opening a converter costs more than converting a title, and a converter is not to be shared
// between threads: each thread keeps one per code page, reset before every use.
UConverter* ThreadConverter(int codePage) {
    thread_local Converter utf8 = OpenConverter(65001);
    thread_local Converter gbk = [] {
        Converter converter = OpenConverter(936);
        UErrorCode status = U_ZERO_ERROR;
        if (converter) {
            ucnv_setFromUCallBack(converter.get(), SubstituteEvery, nullptr, nullptr, nullptr, &status);
        }
        if (U_FAILURE(status)) {
            converter.reset();
        }
        return converter;
    }();
    UConverter* converter = nullptr;
    if (codePage == 65001) {
        converter = utf8.get();
    } else if (codePage == 936 || codePage == 0) {
        converter = gbk.get();
    }
    if (converter != nullptr) {
        ucnv_reset(converter);
    }
    return converter;
}

std::string_view UpToZeroUnit(std::string_view wide) {
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        if (wide[i] == '\0' && wide[i + 1] == '\0') {
            return wide.substr(0, i);
        }
    }
    return wide.substr(0, wide.size() & ~std::size_t{1});
}

// Text of `codePage` up to its first NUL, as UTF-16 units; nothing when it cannot be converted.
std::optional<std::u16string> ToUnits(std::string_view text, int codePage) {
    const std::string_view input = text.substr(0, text.find('\0'));
    UConverter* converter = ThreadConverter(codePage);
    if (converter == nullptr) {
        return std::nullopt;
    }
    // Every input byte yields at most one UTF-16 unit (four UTF-8 bytes give two).
    std::u16string units(input.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), input.data(),
                                         static_cast<int32_t>(input.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    units.resize(static_cast<std::size_t>(length));
    return units;
}

// UTF-16 units as text of `codePage` ("?" for a character it lacks); empty when they cannot be
// converted.
std::string FromUnits(std::u16string_view units, int codePage) {
    UConverter* converter = ThreadConverter(codePage);
    if (converter == nullptr) {
        return {};
    }
    // A unit becomes at most three bytes in either code page.
    std::string out(3 * units.size() + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                           static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The same as TextToWide then WideToText, without the UTF-16 bytes in between.
std::string Convert(std::string_view text, int from, int to) {
    const std::optional<std::u16string> units = ToUnits(text, from);
    return units ? FromUnits(*units, to) : std::string();
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The code points of well-formed UTF-8 (what the converter writes).
std::vector<char32_t> CodePoints(std::string_view utf8) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

} // namespace

std::string ReplaceControls(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size();) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte < 0x80) {
            out += IsControl(byte) ? '?' : gbk[i];
            ++i;
            continue;
        }
        // A lead byte and the byte after it that are no one character (an invalid trail, ESC
        // say) are read as a terminal's decoder reads them: the lead alone, then the next byte.
        std::size_t length = CharLength(gbk, i);
        std::vector<char32_t> points = CodePoints(GbkToUtf8(gbk.substr(i, length)));
        if (length == 2 && points.size() != 1) {
            length = 1;
            points = CodePoints(GbkToUtf8(gbk.substr(i, 1)));
        }
        const bool control = std::any_of(points.begin(), points.end(), IsControl);
        if (control) {
            out += '?';
        } else {
            out.append(gbk.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string UrlEncode(std::string_view text, bool keepUnreserved, bool utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string bytes = utf8 ? GbkToUtf8(text) : UpToNul(text);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved =
            (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.';
        if (keepUnreserved && unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    return Convert(gbk, 936, 65001);
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(utf8, 65001, 936);
}

std::u16string GbkToUtf16(std::string_view gbk) {
    return ToUnits(gbk, 936).value_or(std::u16string());
}

std::string Utf16ToGbk(std::u16string_view utf16) {
    return FromUnits(utf16.substr(0, utf16.find(u'\0')), 936);
}

std::string TextToWide(std::string_view text, int codePage) {
    const std::optional<std::u16string> units = ToUnits(text, codePage);
    if (!units) {
        return {};
    }
    std::string wide;
    wide.reserve(2 * (units->size() + 1));
    for (const char16_t unit : *units) {
        wide += static_cast<char>(unit & 0xFF);
        wide += static_cast<char>(unit >> 8);
    }
    wide.append(2, '\0');
    return wide;
}

std::string WideToText(std::string_view wide, int codePage) {
    const std::string_view input = UpToZeroUnit(wide);
    std::u16string units(input.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(input[2 * i]) |
                                         static_cast<unsigned char>(input[2 * i + 1]) << 8);
    }
    return FromUnits(units, codePage);
}

} // namespace text
