// A collection with a history file in a temporary folder: each page's items recorded with where
// they came from, and the titles of items applied for before noted in the list.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"
#include "text/Encoding.h"

namespace {

using collect::kItemList;
using testing_support::ListedItem;
using testing_support::MemoryToolkit;
using testing_support::Simulator;

// Fixed clock value handed to the store below, so every first_seen written and every note built
// with PastApplicationNote can be compared against this one number.
constexpr std::int64_t kNow = 1'717'000'000;

// Each collection here yields 2 pages × 3 items = 6 rows, because the simulator serves 3 items per
// page and SetUp puts "2" in the page box.
class CollectHistory : public testing::Test {
protected:
    void SetUp() override {
        sim.ExportEnvironment();
        sim.SetItemsPerPage(3);
        // The store must open before SetHistory hands it to the controller, so the controller is
        // only ever wired to an opened store.
        ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
        controller.SetHistory(&store);
        toolkit.SetText("编辑框_页数", "2");
    }

    // Stops the controller's background run before the fixture's members go, so no run outlasts
    // the toolkit and store it writes to.
    void TearDown() override { controller.Shutdown(nullptr); }

    // Starts a run the way a click does, then waits: the button reads "1.采集" again only once the
    // run is over, polled every 2 ms for at most 10 s.
    void Collect() {
        controller.OnCollectClicked();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (toolkit.Text("按钮_采集") != "1.采集" && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(toolkit.Text("按钮_采集"), "1.采集");
    }

    // Reads a single text value from the store's file through a connection of its own, so the test
    // sees what the controller's writes left behind.
    std::string Query(const std::string& sql) {
        history::Connection db;
        EXPECT_TRUE(db.Open(store.FilePath()));
        std::string value;
        EXPECT_TRUE(db.QueryText(sql, value)) << db.ErrorMessage();
        return value;
    }

    Simulator sim;
    MemoryToolkit toolkit;
    testing_support::TempFolder folder;
    // The clock lambda makes every timestamp the store writes equal kNow.
    history::HistoryStore store{[] { return kNow; }};
    collect::CollectController controller{toolkit};
};

// Two passes, by category and by keyword. The source is stored with one half NULL, and coalesce
// turns NULL into '-': category 6 gives "6|-" and the keyword gives "-|" plus the keyword in
// UTF-8.
TEST_F(CollectHistory, ItemsAreRecordedWithTheirSource) {
    struct Case {
        bool keyword;
        std::string source; // "category_id|keyword" as stored
    };
    const Case cases[] = {{false, "6|-"}, {true, "-|" + text::GbkToUtf8("补水面膜")}};
    for (const Case& c : cases) {
        // Clearing the list between passes lets each pass's count of 6 rows stand on its own.
        toolkit.DeleteAllRows(kItemList);
        toolkit.SetTicked("选择框_美容_面膜", !c.keyword);
        toolkit.SetTicked("选择框_关键词", c.keyword);
        toolkit.SetText("编辑框_关键词", "补水面膜");
        Collect();
        const auto rows = toolkit.Rows(kItemList);
        ASSERT_EQ(rows.size(), 6u);
        for (int page = 1; page <= 2; ++page) {
            for (int index = 0; index < 3; ++index) {
                const ListedItem item =
                    c.keyword ? sim.KeywordItem("补水面膜", page, index) : sim.CategoryItem(6, page, index);
                // Each listed item is looked up by its id, so the check holds whatever order the
                // rows were stored in.
                const std::string where = " FROM items WHERE item_id = '" + std::to_string(item.id) + "'";
                EXPECT_EQ(Query("SELECT coalesce(category_id, '-') || '|' || coalesce(keyword, '-')" + where),
                          c.source);
                // The stored url is "http:" followed by the listing's detailUrl. The title is
                // stored as UTF-8, converted from the decoded GBK title.
                EXPECT_EQ(Query("SELECT title || '|' || price || '|' || item_url || '|' || first_seen" + where),
                          text::GbkToUtf8(item.decodedTitle) + "|" + item.currentPrice + "|http:" + item.detailUrl +
                              "|" + std::to_string(kNow));
            }
        }
    }
    // 12 = 2 passes × 2 pages × 3 items: each pass's items are rows of their own, and neither pass
    // overwrote the other.
    EXPECT_EQ(Query("SELECT count(*) FROM items"), "12");
}

// The failed item is page 1, index 1, which is row 1. The unclear item is page 2, index 2, which
// is row (2 − 1) × 3 + 2 = 5. The two checks after the loop confirm these positions.
TEST_F(CollectHistory, TitlesOfItemsAppliedForBeforeCarryTheLastOutcome) {
    const ListedItem failed = sim.CategoryItem(6, 1, 1);
    const ListedItem unclear = sim.CategoryItem(6, 2, 2);
    // Two applications for the same item, success then failure: only the later outcome should
    // appear in its note.
    ASSERT_TRUE(
        store.RecordApplication(0, {std::to_string(failed.id), "", history::ApplyPath::kShort, "申请成功", ""}));
    ASSERT_TRUE(
        store.RecordApplication(0, {std::to_string(failed.id), "", history::ApplyPath::kShort, "申请失败", "x"}));
    // An application recorded with an empty outcome still earns a note, built with empty outcome
    // text.
    ASSERT_TRUE(store.RecordApplication(0, {std::to_string(unclear.id), "", history::ApplyPath::kQuestion, "", ""}));

    toolkit.SetTicked("选择框_美容_面膜", true);
    Collect();
    ASSERT_EQ(toolkit.RowCount(kItemList), 6);
    for (int row = 0; row < 6; ++row) {
        const std::string id = toolkit.CellText(kItemList, row, collect::kColId);
        // Rows for items with no recorded application expect no note at all.
        std::string want;
        if (id == std::to_string(failed.id)) {
            want = history::PastApplicationNote({kNow, "申请失败"});
        } else if (id == std::to_string(unclear.id)) {
            want = history::PastApplicationNote({kNow, ""});
        }
        EXPECT_EQ(toolkit.CellNote(kItemList, row, collect::kColTitle), want) << row;
        // The outcome column stays empty until a run of this session writes it.
        EXPECT_EQ(toolkit.CellText(kItemList, row, collect::kColResult), "") << row;
        EXPECT_EQ(toolkit.CellNote(kItemList, row, collect::kColResult), "") << row;
    }
    EXPECT_EQ(toolkit.CellNote(kItemList, 1, collect::kColTitle), history::PastApplicationNote({kNow, "申请失败"}));
    EXPECT_EQ(toolkit.CellNote(kItemList, 5, collect::kColTitle), history::PastApplicationNote({kNow, ""}));
}

// The store still exists and holds an application for a listed item, so a note could be made if
// the controller still used the store; detaching it must prevent both the note and any recording.
TEST_F(CollectHistory, WithoutAStoreNothingIsRecordedAndNoNoteSet) {
    controller.SetHistory(nullptr);
    ASSERT_TRUE(store.RecordApplication(0, {std::to_string(sim.CategoryItem(6, 1, 0).id), "", {}, "申请成功", ""}));
    toolkit.SetTicked("选择框_美容_面膜", true);
    Collect();
    EXPECT_EQ(toolkit.RowCount(kItemList), 6);
    // The journal lists every toolkit call, and rfind(…, 0) tests for a prefix, so no line may
    // begin with SetCellNote.
    for (const std::string& line : toolkit.Journal()) {
        EXPECT_EQ(line.rfind("SetCellNote", 0), std::string::npos) << line;
    }
    // Only one row is left in items after six were collected: the collection added none.
    EXPECT_EQ(Query("SELECT count(*) FROM items"), "1");
}

} // namespace
