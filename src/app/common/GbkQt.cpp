#include "app/common/GbkQt.h"

#include <algorithm>

#include "text/Encoding.h"

namespace app {

namespace {

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

QString FromGbk(std::string_view gbk) {
    if (gbk.empty()) {
        return {};
    }
    if (IsAscii(gbk)) {
        return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    }
    // Straight to UTF-16: a title may be a megabyte, and a detour through UTF-8 costs two passes more.
    const std::u16string units = text::GbkToUtf16(gbk);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString FromGbkStart(std::string_view gbk, std::size_t maxBytes) {
    if (gbk.size() <= maxBytes) {
        return FromGbk(gbk);
    }
    // A lead byte starts two bytes, or four in GB18030 (lead, digit, lead, digit).
    std::size_t end = 0;
    for (;;) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gbk[i]); };
        std::size_t length = 1;
        if (byte(end) >= 0x81 && byte(end) <= 0xFE && end + 1 < gbk.size()) {
            length = byte(end + 1) >= 0x30 && byte(end + 1) <= 0x39 && end + 3 < gbk.size() ? 4 : 2;
        }
        if (end + length > maxBytes) {
            break;
        }
        end += length;
    }
    return FromGbk(gbk.substr(0, end)) + QChar(0x2026);
}

std::string ToGbk(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        // Up to the first NUL, as the conversions below.
        const QByteArray ascii = text.toLatin1();
        const qsizetype nul = ascii.indexOf('\0');
        return std::string(ascii.constData(), static_cast<std::size_t>(nul < 0 ? ascii.size() : nul));
    }
    // Straight from UTF-16 where that gives the same bytes: a text without surrogates goes through
    // UTF-8 unchanged. A surrogate, paired or not, takes the way through UTF-8.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
        return text::Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size())));
    }
    const QByteArray utf8 = text.toUtf8();
    return text::Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace app
