/*
 * Checks the URL helpers against a table of addresses, and the header-value helper against sample
 * lines, with each failure reported alongside its input.
 */
#include "http/UrlParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct UrlCase {
    std::string url;
    std::string host;
    std::string hostWithPort;
    int port;
    std::string path;
};

// The host is lowercased while the path keeps its case. The port defaults by scheme: 80 for http
// or no scheme, 443 for https. An empty or non-numeric port gives 0, while UrlHost with true keeps
// the text after the colon as written. A missing path becomes "/".
TEST(UrlParts, TableOfAddresses) {
    const std::vector<UrlCase> cases = {
        {"http://Try.TaoBao.COM/json/List.htm?Page=2&Q=Ab", "try.taobao.com", "try.taobao.com", 80,
         "/json/List.htm?Page=2&Q=Ab"},
        {"http://127.0.0.1:8080/a/b?c=d", "127.0.0.1", "127.0.0.1:8080", 8080, "/a/b?c=d"},
        {"https://secure.example.com/x", "secure.example.com", "secure.example.com", 443, "/x"},
        {"HTTPS://Secure.Example.com", "secure.example.com", "secure.example.com", 443, "/"},
        {"https://h.example:8443", "h.example", "h.example:8443", 8443, "/"},
        {"example.com/a?b=1", "example.com", "example.com", 80, "/a?b=1"},
        {"example.com", "example.com", "example.com", 80, "/"},
        {"http://example.com", "example.com", "example.com", 80, "/"},
        {"http://example.com:/x", "example.com", "example.com:", 0, "/x"},
        {"http://example.com:abc/x", "example.com", "example.com:abc", 0, "/x"},
        // A host that also occurs inside the scheme.
        {"http://t/x", "t", "t", 80, "/x"},
        {"https://ps:81/y", "ps", "ps:81", 81, "/y"},
    };
    for (const UrlCase& c : cases) {
        EXPECT_EQ(http::UrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(http::UrlHost(c.url, true), c.hostWithPort) << c.url;
        EXPECT_EQ(http::UrlPort(c.url), c.port) << c.url;
        EXPECT_EQ(http::UrlPath(c.url), c.path) << c.url;
    }
}

TEST(UrlParts, ValueAfterColon) {
    // The value is everything after the first colon. Spaces and the \xA1\xA1 byte pair are trimmed
    // from both ends, a tab is kept, and a line with no colon gives "".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"User-Agent: Mozilla/5.0 (Windows) ", "Mozilla/5.0 (Windows)"},
        {"no colon here", ""},
        {"a:b:c", "b:c"},
        {"k:\xA1\xA1v\xA1\xA1", "v"},
        {"k:\tv", "\tv"},
        {"k:", ""},
    };
    for (const auto& [line, value] : cases) {
        EXPECT_EQ(http::ValueAfterColon(line), value) << line;
    }
}

} // namespace
