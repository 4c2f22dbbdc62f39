/*
 * Checks the in-memory toolkit that the collection tests drive: its starting widget state, message
 * boxes that block their caller until closed from another thread, conditional boxes, and the guard
 * that keeps the process-events hook from running inside itself.
 */
#include "support/MemoryToolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "collect/Listing.h"

namespace {

using collect::kItemList;
using testing_support::MemoryToolkit;

// These are the starting values other tests rely on, such as page count "1", caption "2.全选", no
// selected row (-1) and a result column 78 wide. Reads of a missing row give -1 for the tick and
// empty text.
TEST(MemoryToolkitTest, StartsAsTheMainWindowOpens) {
    MemoryToolkit toolkit;
    EXPECT_EQ(toolkit.Text("编辑框_页数"), "1");
    EXPECT_EQ(toolkit.Text("按钮_全选"), "2.全选");
    EXPECT_EQ(toolkit.Text("按钮_申请"), "开始申请");
    EXPECT_FALSE(toolkit.IsTicked("选择框_关键词"));
    EXPECT_TRUE(toolkit.IsEnabled("选择框_美容_面膜"));
    EXPECT_EQ(toolkit.SelectedRow(kItemList), -1);
    EXPECT_EQ(toolkit.ColumnWidth(kItemList, 2), 78);
    EXPECT_EQ(toolkit.Tick(kItemList, 0), -1);
    EXPECT_EQ(toolkit.CellText(kItemList, 0, 1), "");
}

TEST(MemoryToolkitTest, HeldBoxBlocksItsCallerUntilClosedFromAnotherThread) {
    MemoryToolkit toolkit;
    // With boxes held, MessageBox blocks the worker until CloseMessageBoxes runs, and
    // WaitForOpenMessageBoxes(1) makes the main thread wait until the box is open.
    toolkit.SetHoldMessageBoxes(true);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        toolkit.MessageBox("达到上限");
        returned = true;
    });
    ASSERT_TRUE(toolkit.WaitForOpenMessageBoxes(1));
    // The waiting box holds no lock: other operations go on meanwhile.
    toolkit.SetText("按钮_申请", "停止申请");
    EXPECT_FALSE(returned);
    toolkit.CloseMessageBoxes();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(toolkit.OpenMessageBoxCount(), 0);
    ASSERT_EQ(toolkit.Messages().size(), 1u);
    EXPECT_EQ(toolkit.Messages()[0].text, "达到上限");
    // A box shown without a title is logged with "信息：".
    EXPECT_EQ(toolkit.Messages()[0].title, "信息：");
}

TEST(MemoryToolkitTest, ConditionalBoxIsNeitherLoggedNorHeldWhenNotWanted) {
    MemoryToolkit toolkit;
    toolkit.SetHoldMessageBoxes(true);
    // The predicate returns false, so no box is shown or logged and the call returns false; a held
    // box would otherwise block this thread.
    EXPECT_FALSE(toolkit.MessageBoxIf([] { return false; }, "x"));
    EXPECT_TRUE(toolkit.Messages().empty());
}

TEST(MemoryToolkitTest, ProcessEventsHookDoesNotRunInsideItself) {
    MemoryToolkit toolkit;
    int calls = 0;
    toolkit.SetProcessEventsHook([&] {
        ++calls;
        toolkit.ProcessEvents();
    });
    toolkit.ProcessEvents();
    // The nested ProcessEvents is counted but does not run the hook again, which gives one hook
    // call and a count of 2.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(toolkit.ProcessEventsCount(), 2);
}

} // namespace
