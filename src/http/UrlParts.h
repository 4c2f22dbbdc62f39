#pragma once

#include <string>
#include <string_view>

namespace http {

// Host, lower-cased (A to Z only); with keepPort the ":port" after it stays on.
std::string UrlHost(std::string_view url, bool keepPort = false);
// Explicit port, else 443 for "https" addresses and 80 otherwise; 0 when no digits follow ":".
int UrlPort(std::string_view url);
// From the first "/" after the host to the end, query included; "/" when there is none.
std::string UrlPath(std::string_view url);
// The text after the first ":", trimmed; "" without a colon.
std::string ValueAfterColon(std::string_view text);

} // namespace http
