// The header helpers of the request engine and the cookie merge on any text. The input's first
// line is the caller's header text, the second a cookie text, the rest an answer's header block.

#include "FuzzInput.h"
#include "http/Engine.h"
#include "session/Cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    const std::size_t first = input.find('\n');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
    const std::string_view headers = input.substr(0, first);
    const std::string_view cookies =
        first == std::string_view::npos ? std::string_view{} : input.substr(first + 1, second - first - 1);
    const std::string_view block = second == std::string_view::npos ? std::string_view{} : input.substr(second + 1);

    http::RequestAgent(headers);
    http::CompleteHeaders(headers, "http://try.taobao.com/x", cookies);
    const std::string normalised = http::NormaliseSetCookie(block);
    fuzz::Require(normalised.size() == block.size());
    const std::string collected = http::CollectResponseCookies(normalised);
    // A cookie with a control byte never reaches a cookie text.
    fuzz::Require(collected.find_first_of(std::string_view("\r\n\0\x01\x7f", 5)) == std::string::npos);

    std::string base(cookies);
    std::string incoming = collected;
    const std::string merged = session::MergeCookies(base, incoming);
    fuzz::Require(merged == base);
    return 0;
}
