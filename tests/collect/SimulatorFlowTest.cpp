/*
 * Runs CollectItems and ShowItemDetail end to end against a Simulator that answers listing, search
 * and picture requests, with MemoryToolkit as the interface. SetUp exports the simulator's
 * environment and sets three items per page before each test body runs. ExpectRow checks a list
 * row against the item the simulator reports for the same category, page and index, which lets
 * rows be verified without copying answer text into the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "collect/Collect.h"
#include "collect/Listing.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"

namespace {

using collect::kItemList;
using testing_support::ListedItem;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

// Row numbers start at 1, both URLs get "http:" prefixed, the title is the decoded one and the
// result column stays empty.
void ExpectRow(MemoryToolkit& toolkit, int row, const ListedItem& item) {
    SCOPED_TRACE(row);
    const auto rows = toolkit.Rows(kItemList);
    ASSERT_LT(row, static_cast<int>(rows.size()));
    const auto& cells = rows[row].cells;
    EXPECT_EQ(cells[collect::kColNumber], std::to_string(row + 1));
    EXPECT_EQ(cells[collect::kColTitle], item.decodedTitle);
    EXPECT_EQ(cells[collect::kColResult], "");
    EXPECT_EQ(cells[collect::kColUrl], "http:" + item.detailUrl);
    EXPECT_EQ(cells[collect::kColId], std::to_string(item.id));
    EXPECT_EQ(cells[collect::kColPicture], "http:" + item.picUrl);
    EXPECT_EQ(cells[collect::kColApplicants], item.requestNum);
    EXPECT_EQ(cells[collect::kColUnits], item.totalNum);
    EXPECT_EQ(cells[collect::kColPrice], item.currentPrice);
}

class SimulatorFlowTest : public testing::Test {
protected:
    void SetUp() override {
        simulator_.ExportEnvironment();
        simulator_.SetItemsPerPage(3);
    }

    Simulator simulator_;
    MemoryToolkit toolkit_;
};

TEST_F(SimulatorFlowTest, CollectedCategoryRowsCarryTheListedItemsAndTheirDetailShows) {
    toolkit_.SetTicked("选择框_美容_面膜", true);
    toolkit_.SetText("编辑框_页数", "2");
    // One ticked category with a page count of 2 at three items per page gives six rows.
    collect::CollectItems(toolkit_);

    ASSERT_EQ(toolkit_.RowCount(kItemList), 6);
    for (int page = 1; page <= 2; ++page) {
        for (int index = 0; index < 3; ++index) {
            // Page and index map to row (page - 1) * 3 + index, so page 2, index 1 is row 4;
            // category 6 is the one this expectation ties to the ticked box.
            ExpectRow(toolkit_, (page - 1) * 3 + index, simulator_.CategoryItem(6, page, index));
        }
    }

    const ListedItem item = simulator_.CategoryItem(6, 2, 1);
    toolkit_.SetSelectedRow(kItemList, 4);
    // Selecting row 4 shows item (6, 2, 1): its picture is fetched exactly once, and the labels
    // carry its title, price, applicants and units with their suffixes.
    collect::ShowItemDetail(toolkit_);
    EXPECT_FALSE(toolkit_.Picture("图片框_商品图片").empty());
    EXPECT_EQ(simulator_.RequestsTo("/pic/" + std::to_string(item.id) + ".png").size(), 1u);
    EXPECT_EQ(toolkit_.Text("标签_名称"), item.decodedTitle);
    EXPECT_EQ(toolkit_.Text("标签_价格"), item.currentPrice + "元");
    EXPECT_EQ(toolkit_.Text("标签_人数"), item.requestNum + "人");
    EXPECT_EQ(toolkit_.Text("标签_份数"), item.totalNum + "份");
    EXPECT_EQ(toolkit_.Html("简单超文本框2"),
              "<a href=\"http:" + item.detailUrl + "\">点击查看\"" + item.decodedTitle + "\"详情</a>");
}

TEST_F(SimulatorFlowTest, KeywordRowsCarryTheSearchedItems) {
    toolkit_.SetTicked("选择框_关键词", true);
    toolkit_.SetText("编辑框_关键词", "a b/中");
    // The keyword, with its space, slash and non-ASCII character, must reach the search as the
    // simulator expects it; the default page count of 1 gives three rows.
    collect::CollectItems(toolkit_);
    ASSERT_EQ(toolkit_.RowCount(kItemList), 3);
    for (int index = 0; index < 3; ++index) {
        ExpectRow(toolkit_, index, simulator_.KeywordItem("a b/中", 1, index));
    }
}

} // namespace
