/*
 * Tests the collect handlers against an in-memory toolkit. It covers the per-page select-all
 * checkbox, the button that ticks or unticks every row of the item list according to its caption,
 * and the clear-list button. Each test sets widget state on a fresh MemoryToolkit, calls one
 * handler, then reads the state back. One test also walks the toolkit's journal to check that the
 * select-all handler issues only checkbox and tick operations.
 */
#include <gtest/gtest.h>

#include <string>

#include "collect/CategoryTable.h"
#include "collect/Collect.h"
#include "collect/Listing.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::CategoryTable;
using collect::kItemList;
using testing_support::MemoryToolkit;

// Returns true when box is one of the entries GovernedEntries lists for page, comparing names
// exactly, and false otherwise.
bool Governs(int page, const std::string& box) {
    for (const auto& entry : collect::GovernedEntries(page)) {
        if (box == entry.box) {
            return true;
        }
    }
    return false;
}

TEST(SelectAllBoxTest, TickingUnticksAndDisablesThePageAndUntickingOnlyEnablesIt) {
    MemoryToolkit toolkit;
    toolkit.SetTicked("选择框_美食_茶", true);
    toolkit.SetTicked("选择框_美食_全部", true);
    // The select-all box is ticked, so the click unticks and disables every box the page governs.
    collect::OnSelectAllClicked(toolkit, 3);
    for (const auto& entry : collect::GovernedEntries(3)) {
        EXPECT_FALSE(toolkit.IsTicked(entry.box)) << entry.box;
        EXPECT_FALSE(toolkit.IsEnabled(entry.box)) << entry.box;
    }
    // Page 3 governs exactly 13 boxes, so an entry added to or dropped from that page's table
    // fails here.
    EXPECT_EQ(collect::GovernedEntries(3).size(), 13u);

    toolkit.SetTicked("选择框_美食_全部", false);
    // With the select-all box now unticked, the click takes the other branch: governed boxes are
    // enabled again but stay unticked, and nothing is re-ticked.
    collect::OnSelectAllClicked(toolkit, 3);
    for (const auto& entry : collect::GovernedEntries(3)) {
        EXPECT_FALSE(toolkit.IsTicked(entry.box)) << entry.box;
        EXPECT_TRUE(toolkit.IsEnabled(entry.box)) << entry.box;
    }
}

TEST(SelectAllBoxTest, EveryPageActsOnItsOwnBoxesOnlyAndTouchesNothingButCheckBoxes) {
    // Each of pages 1 to 9 gets a fresh toolkit, and SCOPED_TRACE tags any failure with its page.
    for (int page = 1; page <= 9; ++page) {
        SCOPED_TRACE(page);
        MemoryToolkit toolkit;
        // Every category box, the keyword box and one item row start ticked, so a write outside
        // the page's own boxes shows up as a changed value.
        for (const auto& entry : CategoryTable()) {
            toolkit.SetTicked(entry.box, true);
        }
        toolkit.SetTicked("选择框_关键词", true);
        toolkit.AddRow(kItemList, {true, {}});
        // Only the handler's operations stay in the journal for the check at the end.
        toolkit.ClearJournal();

        collect::OnSelectAllClicked(toolkit, page);
        for (const auto& entry : CategoryTable()) {
            const bool governed = Governs(page, entry.box);
            // After the first click, governed boxes are unticked and disabled, while all others,
            // the page's own select-all box included, stay ticked and enabled.
            EXPECT_EQ(toolkit.IsTicked(entry.box), !governed) << entry.box;
            EXPECT_EQ(toolkit.IsEnabled(entry.box), !governed) << entry.box;
        }
        EXPECT_TRUE(toolkit.IsTicked("选择框_关键词"));
        // The item row keeps its tick, so this handler never touches the list.
        EXPECT_EQ(toolkit.Tick(kItemList, 0), 1);

        const std::string selectAll = collect::SelectAllEntry(page).box;
        toolkit.SetTicked(selectAll, false);
        collect::OnSelectAllClicked(toolkit, page);
        for (const auto& entry : CategoryTable()) {
            // After the second click, governed boxes stay unticked, the select-all box stays as
            // the test left it, every other box keeps its tick, and everything is enabled.
            EXPECT_EQ(toolkit.IsTicked(entry.box), !Governs(page, entry.box) && entry.box != selectAll) << entry.box;
            EXPECT_TRUE(toolkit.IsEnabled(entry.box)) << entry.box;
        }
        // Any journal line that does not start with one of these five prefixes fails the test; the
        // trailing space in "Tick " keeps it from matching longer operation names.
        for (const auto& line : toolkit.Journal()) {
            if (line.starts_with("IsTicked") || line.starts_with("SetTicked") || line.starts_with("SetEnabled") ||
                line.starts_with("IsEnabled") || line.starts_with("Tick ")) {
                continue;
            }
            ADD_FAILURE() << "unexpected operation: " << line;
        }
    }
}

TEST(SelectAllRowsTest, EmptyListOnlySwitchesTheCaption) {
    MemoryToolkit toolkit;
    // With no rows, each click only flips the caption from its starting "2.全选" to "2.反选" and back,
    // and no row is created.
    collect::OnSelectAllRowsClicked(toolkit);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.反选");
    collect::OnSelectAllRowsClicked(toolkit);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.全选");
    EXPECT_EQ(toolkit.RowCount(kItemList), 0);
}

TEST(SelectAllRowsTest, CaptionDecidesBetweenTickingAndUntickingEveryRow) {
    MemoryToolkit toolkit;
    for (int i = 0; i < 10; ++i) {
        // Rows 0, 3, 6 and 9 start ticked, so the click must set a mixed list to all ticked rather
        // than toggle each row.
        toolkit.AddRow(kItemList, {i % 3 == 0, {}});
    }
    // The caption "2.全选" selects ticking: every row ends ticked and the caption becomes "2.反选".
    collect::OnSelectAllRowsClicked(toolkit);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.反选");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(toolkit.Tick(kItemList, i), 1) << i;
    }

    // Rows added afterwards arrive unticked; the next click still unticks everything.
    toolkit.AddRow(kItemList, {});
    // The caption now reads "2.反选", so all 11 rows are unticked, including the row added after the
    // last click.
    collect::OnSelectAllRowsClicked(toolkit);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.全选");
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(toolkit.Tick(kItemList, i), 0) << i;
    }
}

TEST(SelectAllRowsTest, AnyOtherCaptionCountsAsTheUntickState) {
    MemoryToolkit toolkit;
    toolkit.AddRow(kItemList, {true, {}});
    // An empty caption is neither known caption, so the click takes the untick branch: row 0 loses
    // its tick and the caption is set to "2.全选".
    toolkit.SetText("按钮_全选", "");
    collect::OnSelectAllRowsClicked(toolkit);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.全选");
    EXPECT_EQ(toolkit.Tick(kItemList, 0), 0);
}

TEST(ClearListTest, EmptiesTheListAndWidensTheStatusColumnLeavingTheRestAlone) {
    MemoryToolkit toolkit;
    for (int i = 0; i < 3; ++i) {
        toolkit.AddRow(kItemList, {true, {}});
    }
    toolkit.SetText("按钮_全选", "2.反选");
    toolkit.SetText("标签_名称", "上次点击的商品");
    // Clearing removes every row and sets the result column to 98 (it starts at 78); the title
    // column stays at 200, and the caption and labels keep their text.
    collect::OnClearListClicked(toolkit);
    EXPECT_EQ(toolkit.RowCount(kItemList), 0);
    EXPECT_EQ(toolkit.ColumnWidth(kItemList, collect::kColResult), 98);
    EXPECT_EQ(toolkit.ColumnWidth(kItemList, collect::kColTitle), 200);
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.反选");
    EXPECT_EQ(toolkit.Text("标签_名称"), "上次点击的商品");
    EXPECT_EQ(toolkit.Text("按钮_申请"), "开始申请");
}

} // namespace
