/*
 * Splits an address into host, port and path using the text library's positions, which count from
 * 1 and are -1 when nothing is found. UrlPort and UrlPath both start from UrlHost, so all three
 * agree on where the host ends.
 */
#include "http/UrlParts.h"

#include "text/GbkText.h"
#include "text/TextBetween.h"

namespace http {

std::string UrlHost(std::string_view url, bool keepPort) {
    std::string address = text::ToLowerAscii(url);
    if (address.empty() || address.back() != '/') {
        address += '/';
    }
    std::string host;
    if (address.starts_with("https://")) {
        host = text::TextBetween(address, "https://", "/");
    } else {
        // An address without a scheme is a plain-HTTP one.
        if (!text::Contains(address, "http://")) {
            address.insert(0, "http://");
        }
        host = text::TextBetween(address, "http://", "/");
    }
    if (!keepPort) {
        const long long colon = text::Find(host, ":");
        if (colon != -1) {
            // Since positions count from 1, colon - 1 is the host's length before the colon: in
            // "example.com:8080" the colon is at 12, so 11 characters are kept.
            host.resize(static_cast<std::size_t>(colon - 1));
        }
    }
    return host;
}

int UrlPort(std::string_view url) {
    const std::string host = UrlHost(url, true);
    const long long colon = text::FindLast(host, ":");
    if (colon == -1) {
        return text::ToLowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
    }
    // A substring taken at the colon's 1-based position starts just past it: "a.com:8080" has its
    // colon at 6 and gives "8080".
    const std::string_view port = std::string_view(host).substr(static_cast<std::size_t>(colon));
    if (port.empty() || port[0] < '0' || port[0] > '9') {
        return 0;
    }
    return text::LeadingInt(port);
}

std::string UrlPath(std::string_view url) {
    // The host is looked for after the scheme: a host such as "t" or "p" also occurs inside "http://".
    const std::string lower = text::ToLowerAscii(url);
    long long from = 1;
    if (lower.starts_with("https://")) {
        from = 9;
    } else if (const long long scheme = text::Find(lower, "http://"); scheme != -1) {
        from = scheme + 7;
    }
    const long long hostAt = text::Find(url, UrlHost(url), from, true);
    const long long slash = text::Find(url, "/", hostAt);
    if (slash == -1) {
        return "/";
    }
    // Subtracting 1 turns the 1-based position into an offset, so the returned path begins with
    // the slash itself.
    return std::string(url.substr(static_cast<std::size_t>(slash - 1)));
}

std::string ValueAfterColon(std::string_view line) {
    const long long colon = text::Find(line, ":");
    if (colon == -1) {
        return {};
    }
    return text::Trim(line.substr(static_cast<std::size_t>(colon)));
}

} // namespace http
