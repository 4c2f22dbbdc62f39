#pragma once

// Percent-encoding of query strings and form bodies, and GBK (Windows code page 936) / UTF-8
// conversion. Invalid input becomes a substitute character; characters GBK lacks become "?".

#include <string>
#include <string_view>

namespace text {

std::string UrlEncode(std::string_view text, bool keepUnreserved = false, bool utf8 = false);

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// The text with each control character (C0, DEL, and C1: U+0080 to U+009F once decoded) replaced
// by "?", judged per GBK character, so that the double-byte characters whose bytes lie in
// 0x80-0x9F stay. For texts from outside that reach a terminal, where ESC or CSI would start a
// control sequence. A byte that starts no character (a lead byte without its trail) stays as it
// is; "?" can never be the trail of one.
std::string ReplaceControls(std::string_view gbk);

// GBK to UTF-16 code units and back, in one pass each (the text up to its first NUL, as above):
// for a window's strings, without the detour through UTF-8.
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

// UTF-16LE code units as bytes, with the terminating zero unit; code pages 936 and 65001.
std::string TextToWide(std::string_view text, int codePage = 65001);
std::string WideToText(std::string_view wide, int codePage = 936);

} // namespace text
