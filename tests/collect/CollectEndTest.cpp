// Which ends of a collection count as evidence that the platform knows the session.

#include "collect/CollectEnd.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using collect::ListingVerdict;

// ListingShowsLogin holds only when some page gave rows and no page was the login page. An
// unrecognised page after rows still counts, but a login page after rows cancels it. Empty,
// unanswered or only unrecognised pages show nothing.
TEST(CollectEnd, OnlyRowsWithoutALoginPageShowALogin) {
    struct Case {
        const char* name;
        std::vector<std::pair<ListingVerdict, std::size_t>> pages;
        bool shows;
    };
    const Case cases[] = {
        {"nothing chosen", {}, false},
        {"rows", {{ListingVerdict::Rows, 4}, {ListingVerdict::Rows, 2}}, true},
        {"rows, then an unrecognised page", {{ListingVerdict::Rows, 4}, {ListingVerdict::Unrecognised, 0}}, true},
        {"rows, then the login page", {{ListingVerdict::Rows, 4}, {ListingVerdict::LoginPage, 0}}, false},
        {"the login page", {{ListingVerdict::LoginPage, 0}}, false},
        {"no answer", {{ListingVerdict::NoAnswer, 0}}, false},
        {"an empty listing", {{ListingVerdict::Empty, 0}}, false},
        {"an unrecognised page", {{ListingVerdict::Unrecognised, 0}}, false},
    };
    // Each case's verdicts go, in order, into a fresh summary.
    for (const Case& c : cases) {
        collect::CollectSummary summary;
        for (const auto& [verdict, rows] : c.pages) {
            summary.Add(verdict, rows);
        }
        EXPECT_EQ(collect::ListingShowsLogin(summary), c.shows) << c.name;
    }
}

} // namespace
