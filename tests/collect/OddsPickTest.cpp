// Ticking by odds: the rows that pass the rules, less those applied for before, best units per
// applicant first.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "collect/Listing.h"
#include "collect/OddsPick.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::ItemRow;
using collect::TickRules;

// Rows as "id applicants units price" cells.
ItemRow Row(const std::string& id, const std::string& applicants, const std::string& units,
            const std::string& price = "10") {
    // Only the title, id, applicant, unit and price cells are set, with the title as "item " plus
    // the id; the other cells stay empty.
    ItemRow row;
    row.cells[collect::kColTitle] = "item " + id;
    row.cells[collect::kColId] = id;
    row.cells[collect::kColApplicants] = applicants;
    row.cells[collect::kColUnits] = units;
    row.cells[collect::kColPrice] = price;
    return row;
}

// Here n is how many rows to pick, and picked is the expected flag for each row in list order.
struct PickCase {
    const char* name;
    std::vector<ItemRow> rows;
    TickRules rules;
    std::unordered_set<std::string> appliedBefore;
    int n;
    std::vector<bool> picked;
};

// Sets only the upper price bound and leaves every other rule at its default.
TickRules PriceAtMost(double price) {
    TickRules rules;
    rules.priceTo = price;
    return rules;
}

TickRules FirstRowOnly() {
    TickRules rules;
    rules.firstRowPerItem = true;
    return rules;
}

std::vector<PickCase> Cases() {
    // Scores: 1 -> 10/100, 2 -> 5/10, 3 -> 1/1, 4 -> 3/4, 5 -> 20/1000.
    const std::vector<ItemRow> five = {Row("1", "99", "10"), Row("2", "9", "5"), Row("3", "0", "1"), Row("4", "3", "3"),
                                       Row("5", "999", "20")};
    // With n 3, the scores 1, 0.75 and 0.5 pick rows 3, 4 and 2. Once ids 3 and 4 are marked as
    // applied, rows 2, 1 and 5 follow. PriceAtMost(5) rules out every row priced 10. Equal scores
    // of 0.5 fall back to list order after row 3's 1. Big values compare 1 above 999999/1000001.
    // Empty, "x" and "1,000" give no score. For a repeated id only its best row (score 5) counts,
    // unless the first-row rule drops that later copy, leaving items 3 and 2.
    return {
        {"the best n by units / (applicants + 1)", five, {}, {}, 3, {false, true, true, true, false}},
        {"n beyond the rows ticks them all", five, {}, {}, 9, {true, true, true, true, true}},
        {"n of zero ticks nothing", five, {}, {}, 0, {false, false, false, false, false}},
        {"applied before is never picked", five, {}, {"3", "4"}, 3, {true, true, false, false, true}},
        {"the saved rules come first", five, PriceAtMost(5), {}, 5, {false, false, false, false, false}},
        {"equal scores keep the list's order",
         {Row("1", "1", "1"), Row("2", "3", "2"), Row("3", "0", "1"), Row("4", "5", "3")},
         {},
         {},
         2,
         {true, false, true, false}},
        {"no applicants yet: units + 0 over one",
         {Row("1", "0", "2"), Row("2", "0", "1"), Row("3", "1", "3")},
         {},
         {},
         1,
         {true, false, false}},
        {"fractions and big numbers compare exactly",
         {Row("1", "999999999998", "999999999999"), Row("2", "0.5", "1"), Row("3", "1000000", "999999")},
         {},
         {},
         2,
         {true, false, true}},
        {"a row without numbers has no score",
         {Row("1", "", "10"), Row("2", "9", "x"), Row("3", "9", "1"), Row("4", "1,000", "10")},
         {},
         {},
         4,
         {false, false, true, false}},
        {"one row per item: its best",
         {Row("1", "9", "1"), Row("2", "9", "2"), Row("1", "0", "5"), Row("3", "9", "3")},
         {},
         {},
         2,
         {false, false, true, true}},
        {"the first-row rule leaves the later copy out",
         {Row("1", "9", "1"), Row("2", "9", "2"), Row("1", "0", "5"), Row("3", "9", "3")},
         FirstRowOnly(),
         {},
         2,
         {false, true, false, true}},
    };
}

TEST(PickByOdds, TableOfRowsRulesAndHistory) {
    for (const PickCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto applied = c.appliedBefore;
        // The lookup ignores the ids it is given and returns the case's set.
        EXPECT_EQ(collect::PickByOdds(
                      c.rows, c.rules, [applied](const std::vector<std::string>&) { return applied; }, c.n),
                  c.picked);
    }
}

TEST(PickByOdds, TalliesTheRowsItLeftOutAndWhy) {
    const std::vector<ItemRow> rows = {Row("1", "9", "1"), Row("2", "", "4"), Row("3", "1", "x", "500"),
                                       Row("4", "0", "9"), Row("5", "2", "")};
    // Rows 2, 3 and 5 lack numbers and row 3 is priced 500. PriceAtMost(100) removes row 3, giving
    // 4 passing rows with 2 lacking numbers. Row 2 counts as applied before rather than as lacking
    // numbers. With PriceAtMost(1) nothing passes, so id 1 is not tallied as applied either.
    const struct {
        const char* name;
        TickRules rules;
        std::unordered_set<std::string> appliedBefore;
        int passing, applied, withoutNumbers;
    } cases[] = {
        {"every row passes", {}, {}, 5, 0, 3},
        {"the rules leave one out", PriceAtMost(100), {}, 4, 0, 2},
        {"applied before counts first, whatever its numbers", {}, {"1", "2"}, 5, 2, 2},
        {"no row passes", PriceAtMost(1), {"1"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field starts at -1, so each one must be written by PickByOdds.
        collect::OddsTally tally{-1, -1, -1};
        const auto applied = c.appliedBefore;
        collect::PickByOdds(rows, c.rules, [applied](const std::vector<std::string>&) { return applied; }, 1, &tally);
        EXPECT_EQ(tally.passing, c.passing);
        EXPECT_EQ(tally.appliedBefore, c.applied);
        EXPECT_EQ(tally.withoutNumbers, c.withoutNumbers);
    }
}

// Each PickByOdds call asks the lookup once with every row id in list order. Row 8 is left out for
// both values of skipAppliedBefore, so row 9 (score 5) is picked over row 7 (score 1).
TEST(PickByOdds, AsksTheHistoryOnceWithEveryIdWhateverTheRuleSays) {
    const std::vector<ItemRow> rows = {Row("7", "0", "1"), Row("8", "0", "9"), Row("9", "0", "5")};
    std::vector<std::vector<std::string>> asked;
    const collect::AppliedBeforeLookup lookup = [&](const std::vector<std::string>& ids) {
        asked.push_back(ids);
        return std::unordered_set<std::string>{"8"};
    };
    for (const bool rule : {false, true}) {
        TickRules rules;
        rules.skipAppliedBefore = rule;
        EXPECT_EQ(collect::PickByOdds(rows, rules, lookup, 1), (std::vector<bool>{false, false, true}));
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::vector<std::string>{"7", "8", "9"}));
    EXPECT_EQ(asked[1], asked[0]);
    // Without a history nothing is known as applied before.
    EXPECT_EQ(collect::PickByOdds(rows, TickRules{}, nullptr, 1), (std::vector<bool>{false, true, false}));
}

// Row 4 is priced above 100 and id 2 is marked as applied, so rows 1 (0.1) and 3 (2) are the two
// picks. Rows 2 and 4 end unticked whatever they held, and 2 of 4 rows are counted as ticked.
TEST(TickByOdds, TicksThePickedRowsUnticksTheOthersAndCountsThem) {
    testing_support::MemoryToolkit toolkit;
    const std::vector<ItemRow> rows = {Row("1", "9", "1"), Row("2", "0", "4"), Row("3", "1", "4"),
                                       Row("4", "0", "9", "500")};
    const bool ticked[] = {true, false, false, true};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        testing_support::MemoryToolkit::Row row;
        // Copies the nine cells of each ItemRow into the toolkit's own row type before setting the
        // row's tick.
        for (int c = 0; c < collect::kItemColumnCount; ++c) {
            row.cells[c] = rows[i].cells[c];
        }
        row.ticked = ticked[i];
        toolkit.AddRow(collect::kItemList, row);
    }
    const collect::TickOutcome outcome = collect::TickByOdds(
        toolkit, PriceAtMost(100), [](const std::vector<std::string>&) { return std::unordered_set<std::string>{"2"}; },
        2);
    EXPECT_EQ(outcome.rows, 4);
    EXPECT_EQ(outcome.ticked, 2);
    const int expected[] = {1, 0, 1, 0};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(toolkit.Tick(collect::kItemList, r), expected[r]) << r;
    }
}

} // namespace
