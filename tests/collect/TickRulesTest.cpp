// Ticking by rules: the rules on rows' cells, and the ticks they leave in the list.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "collect/Listing.h"
#include "collect/TickRules.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::ItemRow;
using collect::TickRules;

// Fills only the title, id, applicants, units and price cells; any other column keeps the value
// ItemRow starts with.
ItemRow Row(const std::string& title, const std::string& id, const std::string& applicants, const std::string& units,
            const std::string& price) {
    ItemRow row;
    row.cells[collect::kColTitle] = title;
    row.cells[collect::kColId] = id;
    row.cells[collect::kColApplicants] = applicants;
    row.cells[collect::kColUnits] = units;
    row.cells[collect::kColPrice] = price;
    return row;
}

// micros is the amount in millionths, or nullopt where the cell must not read as a number: "12.5"
// gives 12,500,000 and "0.000001" gives 1.
struct NumberCase {
    const char* cell;
    std::optional<long long> micros;
};

// The table pins down the accepted form: digits, then at most one dot followed by one to six
// digits, with surrounding spaces allowed. Signs, exponents, grouping commas, quotes, a dot at
// either end, a seventh decimal and thirteen integer digits all fail, while twelve nines still
// fit.
TEST(ReadNumberMicros, ReadsPlainDecimalsOnly) {
    const NumberCase cases[] = {
        {"0", 0},
        {"12", 12000000},
        {"12.5", 12500000},
        {"0.000001", 1},
        {" 99.90 ", 99900000},
        {"999999999999", 999999999999000000},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"\"12\"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
        {"12.", std::nullopt},
        {".5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0.0000001", std::nullopt},
        {"1000000000000", std::nullopt},
        {"12元", std::nullopt},
        {"null", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        // Streaming the cell into the failure message shows which row of the table broke.
        EXPECT_EQ(collect::ReadNumberMicros(c.cell), c.micros) << c.cell;
    }
}

struct RuleCase {
    const char* name;
    TickRules rules;
    std::vector<ItemRow> rows;
    // pass holds one expected verdict per row, in the rows' order, as RowsPassing returns them.
    std::vector<bool> pass;
};

std::vector<RuleCase> RuleCases() {
    std::vector<RuleCase> cases;
    {
        // With no rule set nothing reads a cell, so empty, quoted and non-numeric cells all pass.
        RuleCase c{"NoRulesPassEveryRowWhateverItsCells", {}, {}, {}};
        c.rows = {Row("a", "1", "10", "5", "9.9"), Row("", "", "", "", ""), Row("x", "2", "n/a", "\"3\"", "-")};
        c.pass = {true, true, true};
        cases.push_back(c);
    }
    {
        RuleCase c{"PriceBoundsIncludeTheirLimits", {}, {}, {}};
        c.rules.priceFrom = 10.0;
        c.rules.priceTo = 99.9;
        for (const char* price : {"9.99", "10", "10.00", "50", "99.9", "99.90", "99.91", "100"}) {
            c.rows.push_back(Row("t", "1", "1", "1", price));
        }
        // Both limits are inclusive and compared as amounts, not as text: "10.00" and "99.90" pass
        // like "10" and "99.9", while 99.91 is just over.
        c.pass = {false, true, true, true, true, true, false, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"UnitsBoundsAndApplicantsAtMost", {}, {}, {}};
        c.rules.unitsFrom = 2;
        c.rules.unitsTo = 5;
        c.rules.applicantsAtMost = 100;
        c.rows = {Row("t", "1", "100", "2", "1"), Row("t", "2", "101", "2", "1"), Row("t", "3", "0", "1", "1"),
                  Row("t", "4", "0", "5", "1"), Row("t", "5", "0", "6", "1")};
        // Row 1 sits on the applicants limit of 100 and passes; row 2 is one over. Rows 3 to 5
        // test units 1, 5 and 6 against the range 2 to 5.
        c.pass = {true, false, false, true, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"CellsThatAreNoNumbersFailOnlyTheRulesThatReadThem", {}, {}, {}};
        c.rules.priceTo = 1000.0;
        c.rows = {Row("t", "1", "x", "y", "12"), Row("t", "2", "1", "1", "\"12\""), Row("t", "3", "1", "1", ""),
                  Row("t", "4", "1", "1", "12,5")};
        // Row 1's applicants and units are not numbers, yet no set rule reads them; rows 2 to 4
        // fail because their quoted, empty and comma-decimal prices do not read under priceTo.
        c.pass = {true, false, false, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"UnitsPerApplicantAtLeast", {}, {}, {}};
        // The ratio is units over applicants: row 1 gives 10/1000 = 0.01. An empty applicants or
        // units cell fails, unlike zero applicants.
        c.rules.unitsPerApplicantAtLeast = 0.01;
        c.rows = {Row("t", "1", "1000", "10", "1"), Row("t", "2", "1001", "10", "1"), Row("t", "3", "0", "1", "1"),
                  Row("t", "4", "0", "0", "1"),     Row("t", "5", "", "10", "1"),     Row("t", "6", "100", "", "1")};
        // 10/1000 is exactly the limit; no applicants yet passes any ratio.
        c.pass = {true, false, true, true, false, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"TitleAnyOfAndNoneOfIgnoreLetterCase", {}, {}, {}};
        c.rules.titleAnyOf = {"面膜", "mask"};
        c.rules.titleNoneOf = {"男士"};
        c.rows = {Row("补水面膜10片", "1", "1", "1", "1"), Row("Sleeping MASK", "2", "1", "1", "1"),
                  Row("男士面膜", "3", "1", "1", "1"), Row("洗面奶", "4", "1", "1", "1")};
        // Row 2 matches "mask" only once letter case is ignored; row 3 holds an any-of word but
        // also the none-of word, which wins; row 4 holds neither.
        c.pass = {true, true, false, false};
        cases.push_back(c);
    }
    {
        // B0 41 is one character whose trail byte reads as "A": "AB" and "a" start inside it.
        RuleCase c{"WordsNeverMatchFromATrailByte", {}, {}, {}};
        c.rules.titleAnyOf = {"AB"};
        c.rows = {Row("\xB0\x41"
                      "B",
                      "1", "1", "1", "1"),
                  Row("x\xB0\x41"
                      "AB",
                      "2", "1", "1", "1"),
                  Row("\x81\x61"
                      "b",
                      "3", "1", "1", "1")};
        // Only row 2 has "AB" starting after a whole character; in rows 1 and 3 the only match
        // would begin inside one.
        c.pass = {false, true, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"NoneOfWithATrailByteLookalikeKeepsTheRow", {}, {}, {}};
        // Row 1 shows the lookalike only inside characters and is kept; row 2's "a" stands on its
        // own after a character and excludes the row.
        c.rules.titleNoneOf = {"a"};
        c.rows = {Row("\x81\x41\x95\x41", "1", "1", "1", "1"), Row("\x81\x41"
                                                                   "a",
                                                                   "2", "1", "1", "1")};
        c.pass = {true, false};
        cases.push_back(c);
    }
    {
        RuleCase c{"FirstRowPerItemKeepsOnlyTheFirstRowOfAnId", {}, {}, {}};
        c.rules.firstRowPerItem = true;
        c.rules.priceTo = 10.0;
        // Row 4 repeats id 8 after row 2 and fails although its price passes: only the first row
        // of each id can be ticked.
        c.rows = {Row("t", "7", "1", "1", "20"), Row("t", "8", "1", "1", "1"), Row("t", "7", "1", "1", "1"),
                  Row("t", "8", "1", "1", "1"), Row("t", "9", "1", "1", "1")};
        // Row 3 is a later copy of id 7: it does not stand in for the first, which the price ruled out.
        c.pass = {false, true, false, false, true};
        cases.push_back(c);
    }
    return cases;
}

TEST(RowsPassing, TableOfRulesOnRows) {
    for (const RuleCase& c : RuleCases()) {
        // SCOPED_TRACE tags every failure with the case name, since each case's whole verdict
        // vector is compared at once.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect::RowsPassing(c.rows, c.rules), c.pass);
    }
}

// The lookup runs once, with every row's id in row order; rows whose ids it returns are not
// ticked, and a returned id absent from the rows ("99") changes nothing.
TEST(RowsPassing, AppliedBeforeAsksOnceWithEveryIdAndSkipsThoseItReturns) {
    TickRules rules;
    rules.skipAppliedBefore = true;
    const std::vector<ItemRow> rows = {Row("t", "1", "1", "1", "1"), Row("t", "2", "1", "1", "1"),
                                       Row("t", "3", "1", "1", "1")};
    std::vector<std::vector<std::string>> asked;
    const collect::AppliedBeforeLookup lookup = [&](const std::vector<std::string>& ids) {
        asked.push_back(ids);
        return std::unordered_set<std::string>{"2", "99"};
    };
    EXPECT_EQ(collect::RowsPassing(rows, rules, lookup), (std::vector<bool>{true, false, true}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::vector<std::string>{"1", "2", "3"}));

    // Without a history the rule is left out; with the option off the history is not asked.
    EXPECT_EQ(collect::RowsPassing(rows, rules, nullptr), (std::vector<bool>{true, true, true}));
    rules.skipAppliedBefore = false;
    EXPECT_EQ(collect::RowsPassing(rows, rules, lookup), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(asked.size(), 1u);
}

// TickByRules reads the item list from the toolkit, judges each row and writes every tick back:
// prices 5 and 6 pass priceTo 10, 50 is over it and "x" does not read, giving 2 ticked of 4 rows.
TEST(TickByRules, TicksThePassingRowsUnticksTheOthersAndCountsThem) {
    testing_support::MemoryToolkit toolkit;
    const std::vector<ItemRow> rows = {Row("a", "1", "1", "1", "5"), Row("b", "2", "1", "1", "50"),
                                       Row("c", "3", "1", "1", "x"), Row("d", "4", "1", "1", "6")};
    // Each starting tick is the opposite of the expected one, so the result shows ticks being both
    // set and cleared.
    const bool ticked[] = {false, true, true, false};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        testing_support::MemoryToolkit::Row row;
        // Copies every column, not only those Row fills, so the toolkit row mirrors the ItemRow
        // exactly.
        for (int c = 0; c < collect::kItemColumnCount; ++c) {
            row.cells[c] = rows[i].cells[c];
        }
        row.ticked = ticked[i];
        toolkit.AddRow(collect::kItemList, row);
    }
    TickRules rules;
    rules.priceTo = 10.0;
    const collect::TickOutcome outcome = collect::TickByRules(toolkit, rules);
    EXPECT_EQ(outcome.rows, 4);
    EXPECT_EQ(outcome.ticked, 2);
    const int expected[] = {1, 0, 0, 1};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(toolkit.Tick(collect::kItemList, r), expected[r]) << r;
        // Ticking leaves the cells' text as it was.
        EXPECT_EQ(toolkit.CellText(collect::kItemList, r, collect::kColPrice), rows[r].cells[collect::kColPrice]);
    }
}

// Words split at half- and full-width spaces and commas and, per the long case, also at the
// enumeration comma and both semicolons; empty pieces are dropped. The last case keeps the
// two-byte character together with the letter after it.
TEST(SplitWords, SeparatesAtSpacesAndCommasOfBothWidths) {
    struct Case {
        const char* typed;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" ,， 　", {}},
        {"面膜", {"面膜"}},
        {"面膜 mask,精华，乳液、眼霜;防晒；男士　女士",
         {"面膜", "mask", "精华", "乳液", "眼霜", "防晒", "男士", "女士"}},
        {"  a  b  ", {"a", "b"}},
        {"\xB0\x41"
         "B",
         {"\xB0\x41"
          "B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collect::SplitWords(c.typed), c.words) << c.typed;
    }
}

} // namespace
