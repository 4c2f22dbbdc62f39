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

// How many bytes the character at `at` takes as code page 936 reads it: a lead byte and a trail
// byte, or one byte. A lead byte before a byte that cannot follow it (a tag's "<", the end) is
// read alone, as that byte is after it.
std::size_t CharBytes(std::string_view gbk, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gbk[i]); };
    if (byte(at) < 0x81 || byte(at) > 0xFE || at + 1 >= gbk.size()) {
        return 1;
    }
    return byte(at + 1) >= 0x40 && byte(at + 1) <= 0xFE && byte(at + 1) != 0x7F ? 2 : 1;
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

QString FromGbkHtmlStart(std::string_view html, std::size_t maxVisible) {
    // Each visible character takes a byte at least.
    if (html.size() <= maxVisible) {
        return FromGbk(html);
    }
    // No byte of a GBK character after its first is below 0x40, so "<", ">", "&" and ";" are
    // always characters of their own.
    std::string kept;
    std::size_t visible = 0;
    bool more = false;
    for (std::size_t i = 0; i < html.size();) {
        if (visible >= maxVisible && html[i] != '<') {
            // Past what is shown: only the tags are wanted.
            more = true;
            i = std::min(html.find('<', i), html.size());
            continue;
        }
        std::size_t end = i + 1;
        if (html[i] == '<') {
            end = std::min(html.find('>', i), html.size() - 1) + 1;
        } else {
            if (html[i] == '&') {
                // An entity: "&" up to a ";" close after it, as the label reads it.
                const std::size_t semicolon = html.substr(i, 11).find(';');
                end = semicolon != std::string_view::npos && semicolon > 0 ? i + semicolon + 1 : i + 1;
            } else {
                end = i + CharBytes(html, i);
            }
            ++visible;
        }
        kept.append(html.substr(i, end - i));
        i = end;
    }
    if (!more) {
        return FromGbk(html);
    }
    return FromGbk(kept) + QChar(0x2026);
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
