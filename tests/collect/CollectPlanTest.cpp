// Whether a plan has anything to collect: the keyword box decides which half counts.

#include "collect/CollectPlan.h"

#include <gtest/gtest.h>

namespace {

// Empty looks only at the half that byKeyword selects: the categories when false, the keyword when
// true. The unselected half never makes a plan non-empty, as the last two cases show.
TEST(CollectPlan, EmptyOnlyWhenTheChosenWayHasNothing) {
    const struct {
        const char* name;
        std::vector<int> categories;
        bool byKeyword;
        const char* keyword;
        bool empty;
    } cases[] = {
        {"no category, no keyword", {}, false, "", true},
        {"keyword box ticked without a keyword", {}, true, "", true},
        {"a keyword plan", {}, true, "面膜", false},
        {"a category plan", {3}, false, "", false},
        {"categories ticked, but by keyword without one", {3}, true, "", true},
        {"a keyword typed, but by category with none ticked", {}, false, "面膜", true},
    };
    // A fresh plan per case keeps fields from carrying over between cases.
    for (const auto& c : cases) {
        collect::CollectPlan plan;
        plan.categories = c.categories;
        plan.byKeyword = c.byKeyword;
        plan.keyword = c.keyword;
        EXPECT_EQ(plan.Empty(), c.empty) << c.name;
    }
}

} // namespace
