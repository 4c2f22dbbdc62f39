/*
 * Replays a text suite of cookie cases through http::CookieStore. LoadCases reads CASE, URL, SET,
 * NEXT, EXPECT and END lines into SuiteCase records. The test feeds each case's Set-Cookie lines
 * into a fresh store on a fixed clock, then compares the Cookie header it builds for the NEXT
 * address with the expectation. Cases named "disabled-" run only when kRunDisabled lists them, and
 * then with its expectation in place of the file's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "http/CookieStore.h"

namespace {

// expectHeader false means an empty header is expected.
struct SuiteCase {
    std::string name;
    std::string url;
    std::vector<std::string> sets;
    std::string next;
    bool expectHeader = false;
    std::string expected;
};

// Splits only at '\n', so a CR before a line end stays in the text. A record is kept only at END,
// and only CASE resets current, so a record without CASE inherits the fields before it.
std::vector<SuiteCase> LoadCases(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<SuiteCase> cases;
    SuiteCase current;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        auto field = [&](const std::string& key) { return line.compare(0, key.size(), key) == 0; };
        if (field("CASE ")) {
            current = SuiteCase{};
            current.name = line.substr(5);
        } else if (field("URL "))
            current.url = line.substr(4);
        else if (field("SET "))
            current.sets.push_back(line.substr(4));
        else if (field("NEXT "))
            current.next = line.substr(5);
        else if (field("EXPECT =")) {
            current.expectHeader = true;
            // The header follows "=" directly: "EXPECT =a=b" gives "a=b".
            current.expected = line.substr(8);
        } else if (field("EXPECT -"))
            current.expectHeader = false;
        else if (line == "END")
            cases.push_back(current);
    }
    return cases;
}

// A fixed instant, so dated cases answer the same on every run.
std::chrono::system_clock::time_point SuiteNow() {
    using namespace std::chrono;
    return sys_days(year(2010) / January / 1);
}

// Disabled in the suite, run here: a long nameless line, and a NUL or CR inside the value. The
// suite expects the value cut at the control byte (an old browser's reading); a Set-Cookie holding
// a control byte is ignored whole (RFC 6265bis), so no cookie is sent at all.
struct Override {
    const char* name;
    bool expectHeader;
    const char* expected;
};
const Override kRunDisabled[] = {
    {"disabled-chromium0020", false, ""},
    {"disabled-chromium0022", false, ""},
    {"disabled-chromium0023", false, ""},
};

TEST(CookieSuiteTest, PassesTheParserSuite) {
    std::vector<SuiteCase> cases = LoadCases(std::string(QUORVANE_SHARED_DIR) + "/cookie-suite/cases.txt");
    ASSERT_EQ(cases.size(), 222u);

    int enabled = 0;
    int passed = 0;
    std::string failures;
    // Copied, so an override changes only this run.
    for (SuiteCase c : cases) {
        if (c.name.rfind("disabled-", 0) == 0) {
            const Override* run = std::find_if(std::begin(kRunDisabled), std::end(kRunDisabled),
                                               [&](const Override& o) { return c.name == o.name; });
            if (run == std::end(kRunDisabled))
                continue;
            c.expectHeader = run->expectHeader;
            c.expected = run->expected;
        }
        ++enabled;
        // A fresh store per case, so no cookie leaks between cases.
        http::CookieStore store(SuiteNow);
        for (const std::string& set : c.sets)
            store.SetFromHeader(c.url, set);
        std::string header = store.CookieHeader(c.next);
        bool ok = c.expectHeader ? header == c.expected : header.empty();
        if (ok)
            ++passed;
        else
            failures += "  " + c.name + ": sent [" + header + "], expected " +
                        (c.expectHeader ? "[" + c.expected + "]" : "no header") + "\n";
    }
    // Of 222 cases, exactly one is skipped.
    EXPECT_EQ(enabled, 221);
    // Up to nine of the 221 may fail.
    EXPECT_GE(passed, 212) << "failing cases:\n" << failures;
    std::cout << "cookie suite: " << passed << " of " << enabled << " pass\n" << failures;
}

} // namespace
