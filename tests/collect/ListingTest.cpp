/*
 * Checks AppendListingItems, which parses a listing answer and appends one row per item to the
 * item list. It covers the column table, a table of answer texts with their expected cells,
 * numbering after rows already present, a clear that happens between rows, and the order in which
 * a row is written. Each parse case runs on a fresh MemoryToolkit, and CellsOf reads the list back
 * as nine-cell rows for comparison.
 */
#include "collect/Listing.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "ListingAnswers.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::AppendListingItems;
using collect::kItemList;
using testing_support::MemoryToolkit;

using Cells = std::array<std::string, 9>;

// Copies the first nine cells of each row, in list order, so rows compare as plain arrays.
std::vector<Cells> CellsOf(MemoryToolkit& toolkit) {
    std::vector<Cells> rows;
    for (const auto& row : toolkit.Rows(kItemList)) {
        Cells cells;
        for (int i = 0; i < 9; ++i) {
            cells[i] = row.cells[i];
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(ListingTest, ColumnsHaveTheirHeadersAndInitialWidths) {
    const char* headers[] = {"序号", "商品名称", "申请结果", "URL", "ID", "图片url", "申请人数", "份数", "价格"};
    // At start only the number, title and result columns have width; the other six are 0 wide.
    const int widths[] = {50, 200, 78, 0, 0, 0, 0, 0, 0};
    for (int column = 0; column < collect::kItemColumnCount; ++column) {
        EXPECT_STREQ(collect::ItemColumnAt(column).header, headers[column]);
        EXPECT_EQ(collect::ItemColumnAt(column).width, widths[column]);
    }
    // Column 9 is one past the nine columns, so ItemColumnAt throws.
    EXPECT_THROW(collect::ItemColumnAt(9), std::out_of_range);
}

struct ParseCase {
    const char* name;
    std::string answer;
    std::vector<Cells> rows;
};

// The case's name is its test name; this keeps raw bytes out of test listings.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// The expected rows fix how the parser reads text. The items region ends at the first "]" even
// inside a string, and a nested or empty object ends the items. A value runs up to the next comma,
// so quoted numbers keep their quotes and a last field without a comma is empty. Keys match on
// their ending, so an earlier "subtitle" or "shopitemId" wins. A title needs a space after its
// colon. URLs get "http:" prefixed with spaces removed, and character references are decoded.
const std::vector<ParseCase> kParseCases = {
    {"FullItem",
     R"({"success":true,"data":[{"title": "面膜A","itemDetailUrl":"//item.example/i.htm?id=11","itemId":11,)"
     R"("picUrl":"// img.example/a b　c.jpg","requestNum":35,"totalNum":5,"currentPrice":12.5,"status":1}]})",
     {{"1", "面膜A", "", "http://item.example/i.htm?id=11", "11", "http://img.example/abc.jpg", "35", "5", "12.5"}}},
    {"EmptyRegion", R"({"data":[]})", {}},
    {"NoRegion", "<html>请登录</html>", {}},
    {"RegionNeverClosed", R"({"data":[{"title": "A","itemId":1,}])", {}},
    {"FirstCloserEndsRegionEvenInsideAnItem",
     R"({"data":[{"title": "A","itemId":1,},{"title": "B","tag":"x]}y","itemId":2,},{"title": "C","itemId":3,}]})",
     {{"1", "A", "", "http:", "1", "http:", "", "", ""}}},
    {"NestedObjectsEndTheItemAndCountAsItems",
     R"({"data":[{"title": "A","shop":{"n":1},"itemDetailUrl":"//x","itemId":5,"extra":{"m":2},"picUrl":"//p"},)"
     R"({"title": "B","itemId":6,}]})",
     {{"1", "A", "", "http:", "", "http:", "", "", ""},
      {"2", "", "", "http:", "", "http:", "", "", ""},
      {"3", "B", "", "http:", "6", "http:", "", "", ""}}},
    {"EmptyItemEndsTheItems",
     R"({"data":[{"title": "A",},{ },{"title": "C",}]})",
     {{"1", "A", "", "http:", "", "http:", "", "", ""}}},
    {"EscapedQuoteCutsTitleKeepingBackslash",
     R"({"data":[{"title": "say \"hi\" now","itemId":1,}]})",
     {{"1", "say \\", "", "http:", "1", "http:", "", "", ""}}},
    {"QuotedNumbersKeepTheirQuotes",
     R"({"data":[{"title": "A","itemId":"123","requestNum":"7",}]})",
     {{"1", "A", "", "http:", "\"123\"", "http:", "\"7\"", "", ""}}},
    {"LastFieldWithoutCommaIsEmpty",
     R"({"data":[{"title": "A","itemId":1,"currentPrice":9.9}]})",
     {{"1", "A", "", "http:", "1", "http:", "", "", ""}}},
    {"EarlierKeyWithSameEndingIsTaken",
     R"({"data":[{"subtitle": "Sub","title": "Main","shopitemId":7,"itemId":8,"thumbpicUrl":"//big","picUrl":"//s"}]})",
     {{"1", "Sub", "", "http:", "7", "http://big", "", "", ""}}},
    {"TitleWithoutSpaceAfterColonIsNotFound",
     R"({"data":[{"title":"A","itemId":1,}]})",
     {{"1", "", "", "http:", "1", "http:", "", "", ""}}},
    {"CharacterReferencesInTitleAreDecoded",
     R"({"data":[{"title": "&#20013;&#25991;A","itemId":1,}]})",
     {{"1", "中文A", "", "http:", "1", "http:", "", "", ""}}},
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

// Each case must append its rows, run events once per appended row, and leave every row unticked.
TEST_P(ParseTest, AppendsTheExpectedRows) {
    MemoryToolkit toolkit;
    AppendListingItems(toolkit, GetParam().answer);
    EXPECT_EQ(CellsOf(toolkit), GetParam().rows);
    EXPECT_EQ(toolkit.ProcessEventsCount(), static_cast<int>(GetParam().rows.size()));
    for (const auto& row : toolkit.Rows(kItemList)) {
        EXPECT_FALSE(row.ticked);
    }
}

// Test names come from each case's name, as PrintTo's output does, so no answer text appears in
// them.
INSTANTIATE_TEST_SUITE_P(Answers, ParseTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListingTest, NumbersFollowRowsAlreadyInTheList) {
    MemoryToolkit toolkit;
    for (int i = 0; i < 20; ++i) {
        toolkit.AddRow(kItemList, {});
    }
    AppendListingItems(toolkit, testing_support::ListingText(testing_support::NumberedItems(2, "t")));
    const auto rows = CellsOf(toolkit);
    // With 20 rows already in the list, the two items are numbered 21 and 22, because numbering
    // follows the list's row count.
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[20][0], "21");
    EXPECT_EQ(rows[21][0], "22");
    EXPECT_EQ(rows[21][1], "t2");
}

TEST(ListingTest, ClearBetweenRowsRestartsNumberingAndTheRemainingItemsStillCome) {
    MemoryToolkit toolkit;
    toolkit.AddRow(kItemList, {});
    bool cleared = false;
    // The hook clears the list only on the first event run, which comes right after item t1 is
    // appended. That removes the earlier row and t1, and t2 and t3 are then numbered 1 and 2 from
    // the emptied list.
    toolkit.SetProcessEventsHook([&] {
        if (!cleared) {
            cleared = true;
            toolkit.DeleteAllRows(kItemList);
        }
    });
    AppendListingItems(toolkit, testing_support::ListingText(testing_support::NumberedItems(3, "t")));
    const auto rows = CellsOf(toolkit);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "t2");
    EXPECT_EQ(rows[1][0], "2");
    EXPECT_EQ(rows[1][1], "t3");
}

TEST(ListingTest, EachRowIsFilledCellByCellInColumnOrderBeforeEventsRun) {
    MemoryToolkit toolkit;
    testing_support::FakeItem item;
    item.title = "T";
    AppendListingItems(toolkit, testing_support::ListingText({item}));
    std::vector<std::string> writes;
    for (const auto& line : toolkit.Journal()) {
        // Keeps row appends and event runs whole, and reduces each cell write to its row and
        // column.
        if (line.starts_with("AppendRow") || line.starts_with("ProcessEvents")) {
            writes.push_back(line);
        } else if (line.starts_with("SetCellText")) {
            // "SetCellText <list> <row> <column> ...": keep the row and column
            const auto afterList = line.find(' ', line.find(' ') + 1);
            // For "SetCellText L 0 1 text", afterList is the space after L and afterColumn the
            // space after the column, so the substring is " 0 1".
            const auto afterColumn = line.find(' ', line.find(' ', afterList + 1) + 1);
            writes.push_back(line.substr(0, line.find(' ')) + line.substr(afterList, afterColumn - afterList));
        }
    }
    // The result column (2) is never written, the other cells are set in column order, and events
    // run only once the whole row is filled.
    const std::vector<std::string> expected = {
        "AppendRow " + std::string(kItemList),
        "SetCellText 0 0",
        "SetCellText 0 1",
        "SetCellText 0 3",
        "SetCellText 0 4",
        "SetCellText 0 5",
        "SetCellText 0 6",
        "SetCellText 0 7",
        "SetCellText 0 8",
        "ProcessEvents",
    };
    EXPECT_EQ(writes, expected);
}

} // namespace
