/*
 * Exercises HistoryStore against a real SQLite file in a temporary folder: file and folder modes,
 * the items, runs and applications tables, filtered, sorted and paged queries, per-day counts, the
 * queued background writer, and behaviour across connections, threads, a full disk and a closed
 * store. The store takes its time from a FakeClock, so each test sets clock.now before the write
 * it stamps. RawText reads the file through a connection of its own, so checks see what reached
 * disk. The last tests cover PastApplicationNote and the records of unattended runs begun with
 * BeginAutoRun.
 */
#include "history/HistoryStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

#include "history/HistoryTesting.h"
#include "history/Schema.h"
#include "history/Sqlite.h"
#include "support/FullDisk.h"
#include "support/TempFolder.h"

namespace {

using namespace history;
using history_testing::FakeClock;
using history_testing::U8;
using testing_support::TempFolder;

class HistoryStoreTest : public ::testing::Test {
protected:
    // Every test starts from a store opened on a fresh temporary folder; a failure prints the
    // store's last error.
    void SetUp() override { ASSERT_EQ(store.Open(folder.Path()).status, OpenStatus::kOpen) << store.LastError(); }

    // Opens its own Connection to the store's file and returns the query's single text value, so
    // checks see what was written rather than the store's own answers.
    std::string RawText(const std::string& sql) {
        Connection db;
        EXPECT_TRUE(db.Open(folder / schema::kFileName));
        std::string value;
        EXPECT_TRUE(db.QueryText(sql, value)) << db.ErrorMessage();
        return value;
    }

    // Sets the clock first so the application is stamped with at; run 0 records it outside any
    // run.
    void Apply(const std::string& id, const std::string& title, const std::string& outcome, std::int64_t at,
               const std::string& message = "") {
        clock.now = at;
        ASSERT_TRUE(store.RecordApplication(0, {id, title, ApplyPath::kShort, outcome, message})) << store.LastError();
    }

    TempFolder folder;
    FakeClock clock;
    // Declared after folder and clock: members are built in declaration order, so clock.Fn()
    // refers to a live clock, and the store is destroyed before both.
    HistoryStore store{clock.Fn()};
};

TEST_F(HistoryStoreTest, NewFileIsPrivateInWalModeAtTheCurrentVersion) {
    TempFolder other;
    HistoryStore nested;
    // Two missing folder levels are created on open; the file comes out with mode 0600 and the
    // innermost folder with 0700.
    const std::string sub = other / "a/b/quorvane";
    ASSERT_EQ(nested.Open(sub).status, OpenStatus::kOpen);
    struct stat st {};
    ASSERT_EQ(stat((sub + "/" + schema::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(RawText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(RawText("PRAGMA user_version"), std::to_string(schema::kVersion));
}

TEST_F(HistoryStoreTest, ForeignKeysAreEnforced) {
    // No run 42 exists, so the application refers to nothing and is refused.
    EXPECT_FALSE(store.RecordApplication(42, {"1", "t", ApplyPath::kShort, "申请成功", ""}));
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_TRUE(store.LastApplications({"1"}).empty());
}

TEST_F(HistoryStoreTest, ItemsAreStoredAsUtf8AndKeepTheirFirstSighting) {
    clock.now = 100;
    ASSERT_TRUE(store.RecordItems({{"7", "面膜,\"补水\"", "9.90", "5", "120", "//item/7", "//pic/7.jpg"}}, {"6", ""}));
    clock.now = 200;
    // The second sighting replaces title, numbers and keyword and moves last_seen to 200 while
    // first_seen stays 100; its empty category id is stored as NULL, which coalesce shows as "-".
    ASSERT_TRUE(store.RecordItems({{"7", "面膜二代", "8.00", "6", "300", "//item/7", "//pic/7.jpg"}}, {"", "面膜"}));

    EXPECT_EQ(RawText("SELECT title FROM items WHERE item_id = '7'"), U8(u8"面膜二代"));
    EXPECT_EQ(RawText("SELECT first_seen || ' ' || last_seen FROM items"), "100 200");
    EXPECT_EQ(RawText("SELECT coalesce(category_id, '-') || ' ' || keyword FROM items"), "- " + U8(u8"面膜"));
    // The URLs themselves begin with "//", hence three slashes between fields.
    EXPECT_EQ(RawText("SELECT price || '/' || units || '/' || applicants || '/' || item_url || '/' || picture_url "
                      "FROM items"),
              "8.00/6/300///item/7///pic/7.jpg");
}

TEST_F(HistoryStoreTest, RunsKeepHowTheyEnded) {
    const struct {
        RunEnding ending;
        const char* name;
    } cases[] = {
        {RunEnding::kLastRow, "last_row"},
        {RunEnding::kMissingAddress, "missing_address"},
        {RunEnding::kDailyLimit, "daily_limit"},
        {RunEnding::kUnsubmittedReports, "unsubmitted_reports"},
        {RunEnding::kStoppedByUser, "stopped_by_user"},
        {RunEnding::kWindowClosed, "window_closed"},
    };
    for (const auto& c : cases) {
        clock.now = 1000;
        // BeginRun stamps the clock's time as the start; EndRun stamps the end and stores the
        // count passed in, 3 here, not the one application recorded.
        const std::int64_t run = store.BeginRun();
        ASSERT_GT(run, 0);
        ASSERT_TRUE(store.RecordApplication(run, {"5", "t", ApplyPath::kQuestion, "申请成功", ""}));
        clock.now = 1060;
        ASSERT_TRUE(store.EndRun(run, 3, c.ending));
        EXPECT_EQ(RawText("SELECT started || ' ' || ended || ' ' || rows_applied || ' ' || ending FROM runs WHERE "
                          "run_id = " +
                          std::to_string(run)),
                  std::string("1000 1060 3 ") + c.name);
        // Each ending's stored name maps back through RunEndingFromName; an unknown name gives
        // nullopt and ending an unknown run fails.
        EXPECT_EQ(RunEndingFromName(c.name), c.ending);
    }
    EXPECT_EQ(RunEndingFromName("nonsense"), std::nullopt);
    EXPECT_FALSE(store.EndRun(999, 1, RunEnding::kLastRow));
}

TEST_F(HistoryStoreTest, RunsListNewestFirstWithKindCollectedAndEachOutcomesCount) {
    clock.now = 1000;
    const std::int64_t window = store.BeginRun({RunKind::kWindow, 40});
    for (const char* outcome : {"申请成功", "申请失败", "申请成功", ""}) {
        ASSERT_TRUE(store.RecordApplication(window, {"1", "t", ApplyPath::kShort, outcome, ""}));
    }
    // An application outside any run, in the same second, counts for no run.
    ASSERT_TRUE(store.RecordApplication(0, {"2", "t", ApplyPath::kShort, "申请成功", ""}));
    clock.now = 1100;
    ASSERT_TRUE(store.EndRun(window, 4, RunEnding::kDailyLimit));
    clock.now = 2000;
    // collected -1 is passed in and read back unchanged; this run is never ended, so ended reads 0
    // and ending is empty.
    const std::int64_t unattended = store.BeginRun({RunKind::kUnattended, -1});
    ASSERT_TRUE(store.RecordApplication(unattended, {"3", "t", ApplyPath::kShort, "重复申请", ""}));

    const auto runs = store.Runs(0, 3000, 10);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, unattended);
    EXPECT_EQ(runs[0].kind, RunKind::kUnattended);
    EXPECT_EQ(runs[0].collected, -1);
    EXPECT_EQ(runs[0].ended, 0);
    EXPECT_FALSE(runs[0].ending.has_value());
    EXPECT_EQ(runs[0].outcomes, (std::vector<std::pair<std::string, int>>{{"重复申请", 1}}));
    EXPECT_EQ(runs[1].kind, RunKind::kWindow);
    EXPECT_EQ(runs[1].started, 1000);
    EXPECT_EQ(runs[1].ended, 1100);
    EXPECT_EQ(runs[1].collected, 40);
    EXPECT_EQ(runs[1].applied, 4);
    EXPECT_EQ(runs[1].ending, RunEnding::kDailyLimit);
    // Outcome counts come most frequent first; of the two single counts the empty outcome comes
    // before the failure text.
    EXPECT_EQ(runs[1].outcomes, (std::vector<std::pair<std::string, int>>{{"申请成功", 2}, {"", 1}, {"申请失败", 1}}));

    // Only the run started at 2000 falls inside 1500 to 3000; a limit of 1 keeps the newest.
    EXPECT_EQ(store.Runs(1500, 3000, 10).size(), 1u);
    EXPECT_EQ(store.Runs(0, 3000, 1).front().id, unattended);
}

TEST_F(HistoryStoreTest, ChangeMarkMovesWithApplicationsAndRunsFromAnyProcess) {
    HistoryStore other{clock.Fn()};
    ASSERT_EQ(other.Open(folder.Path()).status, OpenStatus::kOpen);
    // The mark changes when runs or applications change, whichever store wrote them, and stays put
    // across reads.
    std::string mark = store.ChangeMark();
    ASSERT_FALSE(mark.empty());
    const auto moved = [&] {
        const std::string now = store.ChangeMark();
        const bool changed = now != mark;
        mark = now;
        return changed;
    };
    ASSERT_TRUE(store.RecordItems({{"9", "t", "", "", "", "", ""}}, {"6", ""}));
    EXPECT_FALSE(moved()) << "items alone are not shown";
    const std::int64_t run = other.BeginRun();
    EXPECT_TRUE(moved());
    ASSERT_TRUE(other.RecordApplication(run, {"9", "t", ApplyPath::kShort, "申请成功", ""}));
    EXPECT_TRUE(moved());
    // A second look with no write in between sees the same mark.
    EXPECT_FALSE(moved());
    ASSERT_TRUE(other.EndRun(run, 1, RunEnding::kLastRow));
    EXPECT_TRUE(moved());
}

TEST_F(HistoryStoreTest, LastApplicationPerItemAndEverAccepted) {
    Apply("1", "a", "申请失败", 10, "活动未开始");
    Apply("1", "a", "申请成功", 20);
    Apply("2", "b", "重复申请", 30);
    Apply("3", "c", "申请成功", 40);
    Apply("3", "c", "", 50); // no clear answer the last time
    Apply("4", "d", "申请失败", 60);

    // More ids than one statement takes at once.
    std::vector<std::string> ids = {"1", "2", "3", "4", "5", "1"};
    for (int i = 100; i < 1300; ++i) {
        ids.push_back(std::to_string(i));
    }
    // The 1,200 extra ids, the unknown id 5 and the repeated id 1 still yield one entry per
    // recorded item; the latest application wins even when its outcome is empty, as for item 3.
    const auto last = store.LastApplications(ids);
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last.at("1").outcome, "申请成功");
    EXPECT_EQ(last.at("1").time, 20);
    EXPECT_EQ(last.at("2").outcome, "重复申请");
    EXPECT_EQ(last.at("3").outcome, "");
    EXPECT_EQ(last.at("3").time, 50);
    EXPECT_EQ(last.at("4").outcome, "申请失败");

    // Items 1 and 3 each had a 申请成功 and item 2 a 重复申请, so both outcomes count as accepted; item 4
    // only failed.
    const auto accepted = store.EverAccepted(ids);
    EXPECT_EQ(accepted, (std::unordered_set<std::string>{"1", "2", "3"}));
}

TEST_F(HistoryStoreTest, ApplicationsAnotherProcessRecordsAreKnownAtOnce) {
    // The window's store asked once, then the unattended run (its own connection, as from another
    // process) applies for two items: both are known as applied for at the next question.
    Apply("1", "a", "申请成功", 10);
    EXPECT_EQ(store.EverAccepted({"1", "7", "8"}), (std::unordered_set<std::string>{"1"}));
    {
        // Its writes are committed and it is closed at the block's end; the first store then sees
        // them on its next question without reopening.
        HistoryStore other{clock.Fn()};
        ASSERT_EQ(other.Open(folder.Path()).status, OpenStatus::kOpen);
        ASSERT_TRUE(other.RecordApplication(0, {"7", "g", ApplyPath::kShort, "申请成功", ""}));
        ASSERT_TRUE(other.RecordApplication(0, {"8", "h", ApplyPath::kShort, "申请失败", ""}));
    }
    EXPECT_EQ(store.EverAccepted({"1", "7", "8"}), (std::unordered_set<std::string>{"1", "7"}));
    const auto last = store.LastApplications({"8"});
    ASSERT_EQ(last.count("8"), 1u);
    EXPECT_EQ(last.at("8").outcome, "申请失败");
}

TEST_F(HistoryStoreTest, ApplicationsFilterSortAndPage) {
    Apply("1", "补水面膜 50%", "申请成功", 1000);
    Apply("2", "洗发水", "申请失败", 2000, "活动还未开始");
    Apply("3", "面膜_套装", "重复申请", 3000);
    Apply("4", "Face 面膜", "", 4000);
    Apply("5", "牙膏", "申请成功", 5000);

    // Joins the returned item ids into one string, so a whole ordering compares as text such as
    // "54321".
    const auto ids = [&](const ApplicationFilter& f, ApplicationSort s = {}, int offset = 0, int limit = 100) {
        std::string out;
        for (const auto& row : store.Applications(f, s, offset, limit)) {
            out += row.itemId;
        }
        return out;
    };
    // Builds a filter from defaults with one change applied.
    const auto with = [](auto change) {
        ApplicationFilter f;
        change(f);
        return f;
    };
    // Filters combine: outcome "" matches only rows with an empty outcome, title words split at a
    // full-width space must all appear with letter case ignored, % and _ match literally, and the
    // time range includes from but excludes to, so 4000 leaves item 4 out.
    const struct {
        const char* name;
        ApplicationFilter filter;
        const char* expected; // newest first
    } cases[] = {
        {"all", {}, "54321"},
        {"success", with([](auto& f) { f.outcome = "申请成功"; }), "51"},
        {"no outcome", with([](auto& f) { f.outcome = ""; }), "4"},
        {"one word", with([](auto& f) { f.titleWords = "面膜"; }), "431"},
        {"two words, full-width space", with([](auto& f) { f.titleWords = "面膜　face"; }), "4"},
        {"percent taken literally", with([](auto& f) { f.titleWords = "50%"; }), "1"},
        {"underscore taken literally", with([](auto& f) { f.titleWords = "膜_"; }), "3"},
        {"date range", with([](auto& f) { f.from = 2000, f.to = 4000; }), "32"},
        {"all at once", with([](auto& f) { f.from = 0, f.outcome = "重复申请", f.titleWords = "面膜"; }), "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(c.filter), c.expected) << c.name;
        // CountApplications must agree with the number of rows the same filter lists.
        EXPECT_EQ(store.CountApplications(c.filter), static_cast<int>(std::string(c.expected).size())) << c.name;
    }

    EXPECT_EQ(ids({}, {SortKey::kTime, false}), "12345");
    // Texts compare by their UTF-8 bytes: F < 洗 < 牙 < 补 < 面; no outcome sorts below every outcome.
    EXPECT_EQ(ids({}, {SortKey::kTitle, false}), "42513");
    // Descending by outcome bytes puts the empty outcome last; the equal outcomes of items 5 and 1
    // come newest first.
    EXPECT_EQ(ids({}, {SortKey::kOutcome, true}), "35124");
    // Offset 1 with limit 2 skips item 3 and takes the next two; an offset at or past the end
    // gives nothing.
    EXPECT_EQ(ids({}, {SortKey::kOutcome, true}, 1, 2), "51");
    EXPECT_EQ(ids({}, {}, 4, 10), "1");
    EXPECT_EQ(ids({}, {}, 5, 10), "");

    const auto rows = store.Applications(with([](auto& f) { f.outcome = "申请失败"; }), {}, 0, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "洗发水");
    EXPECT_EQ(rows[0].message, "活动还未开始");
    EXPECT_EQ(rows[0].path, ApplyPath::kShort);
    EXPECT_EQ(rows[0].time, 2000);
}

TEST_F(HistoryStoreTest, ApplicationsPerDayOverTheLastThirtyDays) {
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 4;
    noon.tm_mday = 31;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    // Local noon; tm_isdst -1 lets mktime decide daylight saving, and noon keeps each stamp, even
    // one 60 s later, inside its local day.
    const std::int64_t today = std::mktime(&noon);
    constexpr std::int64_t kDay = 86400;
    Apply("1", "a", "申请成功", today - 30 * kDay); // 31 days back: outside
    Apply("2", "b", "申请成功", today - 29 * kDay);
    Apply("3", "c", "申请失败", today - 29 * kDay);
    Apply("4", "d", "申请成功", today - kDay);
    Apply("5", "e", "申请成功", today - kDay + 60);
    Apply("6", "f", "", today);
    clock.now = today;

    // Thirty days reach back 29 days before today: the 29-days-back stamps count, the 30-days-back
    // one does not. Days come oldest first and, within a day, outcomes in byte order; the two
    // stamps one day back share a day and count 2.
    const auto days = store.ApplicationsPerDay(30);
    std::string got;
    for (const auto& d : days) {
        // The empty outcome is written as "-" only to make it visible in the string.
        got += d.day + " " + (d.outcome.empty() ? std::string("-") : d.outcome) + " " + std::to_string(d.count) + ";";
    }
    EXPECT_EQ(got, "2024-05-02 申请失败 1;2024-05-02 申请成功 1;2024-05-30 申请成功 2;2024-05-31 - 1;");
}

TEST_F(HistoryStoreTest, WritersAndAReaderAtOnce) {
    constexpr int kEach = 200;
    // One store is shared by a reading thread and two writing threads; every application write
    // must succeed while the reader keeps querying.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            store.CountApplications({});
            store.LastApplications({"1", "2"});
        }
    });
    std::thread items([&] {
        for (int i = 0; i < kEach; ++i) {
            store.RecordItems({{std::to_string(i), "t", "", "", "", "", ""}}, {"6", ""});
        }
    });
    std::thread apply([&] {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_TRUE(
                store.RecordApplication(0, {std::to_string(10000 + i), "t", ApplyPath::kShort, "申请成功", ""}));
        }
    });
    items.join();
    apply.join();
    done = true;
    reader.join();
    EXPECT_EQ(store.CountApplications({}), kEach);
    // Twice kEach items: the 200 applications' items land in items besides the 200 recorded
    // directly.
    EXPECT_EQ(RawText("SELECT count(*) FROM items"), std::to_string(2 * kEach));
}

TEST_F(HistoryStoreTest, QueuedPagesAreWrittenInOrderEachInOneTransaction) {
    clock.now = 100;
    for (int page = 0; page < 40; ++page) {
        std::vector<ItemRecord> items;
        for (int i = 0; i < 10; ++i) {
            // Item "0" is on every page; its last page's title is the one kept.
            const std::string id = i == 0 ? "0" : std::to_string(page * 100 + i);
            items.push_back({id, "面膜" + std::to_string(page), "9.90", "5", "120", "//item/" + id, ""});
        }
        store.QueueItems(std::move(items), {"6", ""});
    }
    // Blocks until the queued writes are done, so the checks below see every page.
    store.WaitForQueuedWrites();
    // 1 + 40 × 9 = 361 distinct items; item 3905 is page 39's item 5, with that page's title and
    // category.
    EXPECT_EQ(RawText("SELECT count(*) FROM items"), std::to_string(1 + 40 * 9));
    EXPECT_EQ(RawText("SELECT title FROM items WHERE item_id = '0'"), U8(u8"面膜39"));
    EXPECT_EQ(RawText("SELECT title || '|' || category_id FROM items WHERE item_id = '3905'"), U8(u8"面膜39|6"));
}

TEST_F(HistoryStoreTest, CloseWritesWhatIsQueuedAndQueueingWhenOffDoesNothing) {
    for (int page = 0; page < 20; ++page) {
        store.QueueItems({{std::to_string(page), "t", "", "", "", "", ""}}, {"", "面膜"});
    }
    // Close writes the 20 queued pages first; afterwards QueueItems is ignored and waiting returns
    // with nothing added.
    store.Close();
    EXPECT_EQ(RawText("SELECT count(*) || '|' || min(keyword) FROM items"), "20|" + U8(u8"面膜"));
    store.QueueItems({{"99", "t", "", "", "", "", ""}}, {"6", ""});
    store.WaitForQueuedWrites();
    EXPECT_EQ(RawText("SELECT count(*) FROM items"), "20");
}

// Rows recorded without a pause: the log is copied into the file along the way and does not grow
// without end.
TEST_F(HistoryStoreTest, TheLogIsCopiedIntoTheFileAndStaysBounded) {
    constexpr int kRows = 4000; // about five pages of the log each: 80 MB of log if never copied
    const std::int64_t run = store.BeginRun();
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(store.RecordApplication(run, {std::to_string(i), "t", ApplyPath::kShort, "申请成功", ""}));
    }
    struct stat file {};
    struct stat log {};
    ASSERT_EQ(stat((folder / schema::kFileName).c_str(), &file), 0);
    ASSERT_EQ(stat((folder / (std::string(schema::kFileName) + "-wal")).c_str(), &log), 0);
    // More than 20 pages in the file itself shows rows have been copied there from the log.
    EXPECT_GT(file.st_size, 20 * 4096);
    // Twice the 4,000 pages of 4 KB (and their frame headers) at which a commit copies the log
    // itself, once any copy the store's thread has under way has ended.
    EXPECT_LT(log.st_size, 8000 * (4096 + 24));
    EXPECT_EQ(store.CountApplications({}), kRows);
}

TEST_F(HistoryStoreTest, AnExportReadsOneSnapshotWhileARunRecords) {
    constexpr int kBefore = 300;
    for (int i = 0; i < kBefore; ++i) {
        Apply(std::to_string(i), "t", "申请成功", 1000 + i);
    }
    // Newest first, as the window sorts: each row recorded meanwhile would push the rest down.
    std::set<std::int64_t> seen;
    // At visits 0, 50, …, 250 the callback records 20 new applications, 6 × 20 = 120 in all; the
    // walk still visits exactly 300 rows and the largest id it sees is 300.
    int visited = 0;
    const bool read = store.EachApplication({}, {SortKey::kTime, true}, [&](const ApplicationRow& row) {
        if (visited++ % 50 == 0) {
            for (int k = 0; k < 20; ++k) {
                Apply("new" + std::to_string(visited) + "-" + std::to_string(k), "t", "申请成功", 5000 + visited);
            }
        }
        seen.insert(row.id);
        return true;
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(visited, kBefore);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBefore));
    EXPECT_EQ(*seen.rbegin(), kBefore) << "only rows of the snapshot";
    EXPECT_EQ(store.CountApplications({}), kBefore + 6 * 20);

    // Ended early by the caller.
    int taken = 0;
    // Returning false stops the walk after the third row, and EachApplication still reports true.
    EXPECT_TRUE(store.EachApplication({}, {}, [&](const ApplicationRow&) { return ++taken < 3; }));
    EXPECT_EQ(taken, 3);
}

TEST_F(HistoryStoreTest, OnAFullDiskOnlyTheFailedWritesAreLostAndLaterWritesTryAgain) {
    store.Close();
    // Writes succeed before Fill and after Free and fail between.
    testing_support::FullDisk disk;
    disk.Free();
    ASSERT_EQ(store.Open(folder.Path()).status, OpenStatus::kOpen);
    Apply("1", "t", "申请成功", 10);
    const std::int64_t run = store.BeginRun();
    ASSERT_GT(run, 0);
    std::vector<int> told;
    store.SetWriteFailedHandler([&](int unrecorded) { told.push_back(unrecorded); });

    disk.Fill();
    EXPECT_FALSE(store.RecordApplication(run, {"2", "t", ApplyPath::kShort, "申请成功", ""}));
    EXPECT_FALSE(store.RecordItems({{"3", "t", "1", "1", "1", "u", "p"}}, {"6", ""}));
    EXPECT_FALSE(store.RecordApplication(run, {"4", "t", ApplyPath::kShort, "申请失败", ""}));
    EXPECT_GT(testing_support::FullDisk::Refused(), 0);
    EXPECT_NE(store.LastError().find("full"), std::string::npos) << store.LastError();
    EXPECT_TRUE(store.Enabled());
    // Three failed writes, two of them applications; the handler gets the running count of
    // unrecorded applications after every failure, so the failed item write reports 1 again.
    EXPECT_EQ(store.FailedWrites(), 3);
    EXPECT_EQ(store.UnrecordedApplications(), 2);
    EXPECT_EQ(told, (std::vector<int>{1, 1, 2}));

    // Space came back: the next writes go in.
    disk.Free();
    Apply("5", "t", "申请成功", 20);
    // Once space is back writes succeed, the failure counters keep their totals and the handler is
    // not called again; the applications table holds only items 1 and 5.
    EXPECT_TRUE(store.EndRun(run, 3, RunEnding::kLastRow));
    EXPECT_EQ(store.CountApplications({}), 2);
    EXPECT_EQ(store.UnrecordedApplications(), 2);
    EXPECT_EQ(told.size(), 3u);
    // The handler captures told by reference, so it is cleared before told goes out of scope while
    // the store lives on.
    store.SetWriteFailedHandler({});
    EXPECT_EQ(RawText("SELECT group_concat(item_id) FROM applications"), "1,5");
}

TEST_F(HistoryStoreTest, ClosedStoreWritesNothingAndFindsNothing) {
    Apply("1", "a", "申请成功", 10);
    store.Close();
    // After Close, writes return false, BeginRun returns 0 and queries come back empty, while the
    // file still holds the row written before.
    EXPECT_FALSE(store.Enabled());
    EXPECT_FALSE(store.RecordApplication(0, {"2", "b", ApplyPath::kShort, "申请成功", ""}));
    EXPECT_EQ(store.BeginRun(), 0);
    EXPECT_TRUE(store.LastApplications({"1"}).empty());
    EXPECT_TRUE(store.Applications({}, {}, 0, 10).empty());
    EXPECT_EQ(RawText("SELECT count(*) FROM applications"), "1");
}

} // namespace

namespace {

TEST(PastApplicationNoteTest, OutcomeAndLocalTime) {
    std::tm at{};
    at.tm_year = 2024 - 1900;
    at.tm_mon = 4;
    at.tm_mday = 31;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_isdst = -1;
    const std::int64_t time = std::mktime(&at);
    // The note shows the outcome and the local time to the minute; an empty outcome gets fixed
    // wording instead.
    EXPECT_EQ(history::PastApplicationNote({time, "重复申请"}), "上次申请：重复申请（2024-05-31 09:05）");
    EXPECT_EQ(history::PastApplicationNote({time, ""}), "上次申请：无明确结果（2024-05-31 09:05）");
}

TEST_F(HistoryStoreTest, UnattendedRunsEndedAfterATimeComeOldestFirstWithTheirApplyRunsOutcomes) {
    clock.now = 90;
    const std::int64_t first = store.BeginAutoRun();
    clock.now = 100;
    // As the checks below read it, the record gives collected, the apply run this run drove, an
    // exit code and a summary, in that order.
    ASSERT_TRUE(store.EndAutoRun(first, {1, 0, 0, "a"}));
    clock.now = 150;
    const std::int64_t second = store.BeginAutoRun();
    const std::int64_t applyRun = store.BeginRun();
    for (const auto& [id, outcome] : {std::pair{"1", "申请成功"}, {"2", ""}, {"3", "申请成功"}}) {
        ASSERT_TRUE(store.RecordApplication(applyRun, {id, "t", ApplyPath::kShort, outcome, ""}));
    }
    // LatestRunId is the apply run just begun, the newest id from BeginRun.
    EXPECT_EQ(store.LatestRunId(), applyRun);
    clock.now = 200;
    ASSERT_TRUE(store.EndAutoRun(second, {8, applyRun, 0, "b"}));
    clock.now = 250;
    store.BeginAutoRun(); // still going: not told
    const std::int64_t fourth = store.BeginAutoRun();
    clock.now = 300;
    ASSERT_TRUE(store.EndAutoRun(fourth, {0, 0, 4, "登录已失效"}));

    struct Case {
        std::int64_t after;
        int limit;
        std::string told;
    };
    // AutoRunsEndedAfter keeps runs ended strictly after the time, oldest first: the run ended at
    // 100 drops out at after 100, none is left at 300, and a limit of 2 keeps the latest two.
    const Case cases[] = {{0, 5, "a b 登录已失效"}, {100, 5, "b 登录已失效"}, {0, 2, "b 登录已失效"}, {300, 5, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.after) + " " + std::to_string(c.limit));
        std::string told;
        for (const AutoRunRecord& run : store.AutoRunsEndedAfter(c.after, c.limit)) {
            told += (told.empty() ? "" : " ") + run.summary;
        }
        EXPECT_EQ(told, c.told);
    }
    const auto runs = store.AutoRunsEndedAfter(100);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].started, 150);
    EXPECT_EQ(runs[0].ended, 200);
    EXPECT_EQ(runs[0].collected, 8);
    // applied and outcomes come from the linked apply run's applications; the run whose apply run
    // is 0 has none.
    EXPECT_EQ(runs[0].applied, 3);
    const std::vector<std::pair<std::string, int>> outcomes = {{"申请成功", 2}, {"", 1}};
    EXPECT_EQ(runs[0].outcomes, outcomes);
    EXPECT_EQ(runs[1].exitCode, 4);
    EXPECT_EQ(runs[1].applied, 0);
    EXPECT_TRUE(runs[1].outcomes.empty());
}

} // namespace
