// The cookie store fed Set-Cookie values: the first line is the answer's address, each further
// line one Set-Cookie value. No Cookie header may ever carry a line break or NUL, and the store
// stays within its limits.

#include <chrono>

#include "FuzzInput.h"
#include "http/CookieStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = fuzz::Lines(fuzz::AsText(data, size));
    using namespace std::chrono;
    http::CookieStore store([] { return sys_days(year(2010) / January / 1); });
    const std::string& url = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        store.SetFromHeader(url, lines[i]);
        fuzz::Require(!fuzz::HasLineBreakOrNul(store.CookieHeader(url)));
        fuzz::Require(!fuzz::HasLineBreakOrNul(store.CookieHeader(url + "/sub/path", false)));
    }
    fuzz::Require(store.All().size() <= http::kMaxCookies);
    return 0;
}
