#pragma once

// Percent-encoding of query strings and form bodies, and GBK (Windows code page 936) / UTF-8
// conversion. Invalid input becomes a substitute character; characters GBK lacks become "?".

#include <string>
#include <string_view>

namespace text {

std::string UrlEncode(std::string_view text, bool keepUnreserved = false, bool utf8 = false);

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// UTF-16LE code units as bytes, with the terminating zero unit; code pages 936 and 65001.
std::string TextToWide(std::string_view text, int codePage = 65001);
std::string WideToText(std::string_view wide, int codePage = 936);

} // namespace text
