// The history file with 100,000 stored applications: the time from opening the file to the first
// page of rows of the history view (count and first rows, as the window asks), for the default
// order and for a sort and a filter; and the cost of one recorded outcome. Prints its figures.

#include <chrono>
#include <cstdio>
#include <string>

#include "history/HistoryStore.h"
#include "history/Schema.h"
#include "history/Sqlite.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace history;

// Fractional milliseconds from the steady clock, so a change of the wall clock during a run cannot
// bend a figure.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Applications spread over the last 29 days, so that the chart's query finds them all.
bool Fill(const std::string& path, int items, int applications) {
    // Seconds since the epoch from the system clock: the point from which every generated
    // application counts back.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The store has already created the file and its tables, so this separate connection only adds
    // rows to them.
    Connection db;
    if (!db.Open(path)) {
        return false;
    }
    // The outcome values as SQL literals, two quoted texts and a NULL, spliced into the CASE
    // below: application x takes outcomes[x % 3], so each covers about a third of the rows.
    const std::string outcomes[] = {"'" + std::string("\xE7\x94\xB3\xE8\xAF\xB7\xE6\x88\x90\xE5\x8A\x9F") + "'",
                                    "'" + std::string("\xE7\x94\xB3\xE8\xAF\xB7\xE5\xA4\xB1\xE8\xB4\xA5") + "'",
                                    "NULL"};
    // Both bulk inserts run in one transaction, and the && chain stops at the first statement that
    // fails. Application x names item 1 + x % items (with 20,000 items, x = 1 gives item 2 and x =
    // 20,000 gives item 1). Its time is now - 25x, so 100,000 applications reach back 2,500,000 s,
    // about 28.9 days. Titles end in x % 97, so they are not all alike.
    return db.Exec("BEGIN") &&
           db.Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(items) +
                   ") INSERT INTO items (item_id, title, price, units, applicants, item_url, picture_url, "
                   "first_seen, last_seen, category_id) SELECT x, 'item ' || x || ' \xE8\xA1\xA5\xE6\xB0\xB4 "
                   "\xE9\x9D\xA2\xE8\x86\x9C ' || (x % 97), '9.90', '5', '100', '//item/' || x, '//pic/' || x, "
                   "1700000000, 1700000000, '6' FROM n") &&
           db.Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                   std::to_string(applications) +
                   ") INSERT INTO applications (item_id, time, path, outcome, message) SELECT 1 + (x % " +
                   std::to_string(items) + "), " + std::to_string(now) +
                   " - x * 25, CASE x % 2 WHEN 0 THEN 'short' ELSE "
                   "'question' END, CASE x % 3 WHEN 0 THEN " +
                   outcomes[0] + " WHEN 1 THEN " + outcomes[1] + " ELSE " + outcomes[2] + " END, '' FROM n") &&
           db.Exec("COMMIT");
}

// Each call opens a fresh store, so every figure includes the open. The second time printed runs
// from before the open, so it covers open, count and the first page of 200 rows.
void FirstRows(const char* name, const std::string& folder, const ApplicationFilter& filter,
               const ApplicationSort& sort) {
    const auto start = Clock::now();
    HistoryStore store;
    store.Open(folder);
    const double open = MsSince(start);
    const int count = store.CountApplications(filter);
    const auto rows = store.Applications(filter, sort, 0, 200);
    std::printf("%-34s open %6.1f ms, count %6d, first %zu rows at %6.1f ms\n", name, open, count, rows.size(),
                MsSince(start));
}

} // namespace

int main() {
    constexpr int kItems = 20000;
    constexpr int kApplications = 100000;
    testing_support::TempFolder folder;
    {
        // The store lives only in this block. It creates the file and schema and is closed before
        // Fill writes to the file with its own connection.
        HistoryStore store;
        if (store.Open(folder.Path()).status != OpenStatus::kOpen) {
            std::fprintf(stderr, "cannot create the history file\n");
            return 1;
        }
    }
    if (!Fill(folder / schema::kFileName, kItems, kApplications)) {
        std::fprintf(stderr, "cannot fill the history file\n");
        return 1;
    }
    std::printf("history view over %d applications of %d items (budget: first rows under 1000 ms)\n", kApplications,
                kItems);
    // An empty filter and sort give the order this figure calls newest first.
    FirstRows("newest first", folder.Path(), {}, {});
    FirstRows("by title", folder.Path(), {}, {SortKey::kTitle, false});
    ApplicationFilter words;
    // Every generated title carries both of these words, so the "5" decides which rows remain.
    words.titleWords = "补水 面膜 5";
    FirstRows("title words, newest first", folder.Path(), words, {});
    ApplicationFilter success;
    // Filters on one outcome text and sorts by outcome.
    success.outcome = "申请成功";
    FirstRows("one outcome, by outcome", folder.Path(), success, {SortKey::kOutcome, true});

    // A fresh store for the write figure, opened after the view figures are done.
    HistoryStore store;
    store.Open(folder.Path());
    constexpr int kWrites = 2000;
    const std::int64_t run = store.BeginRun();
    const auto start = Clock::now();
    // With 2,000 writes and 20,000 items, i % kItems never wraps, so the writes name items "1" to
    // "2000" in turn.
    for (int i = 0; i < kWrites; ++i) {
        store.RecordApplication(run, {std::to_string(1 + i % kItems), "t", ApplyPath::kShort, "申请成功", ""});
    }
    // Per-write microseconds are ms * 1000 / kWrites: for example, 300 ms in all gives 150 us
    // each.
    std::printf("one recorded outcome (own transaction): %.1f us\n", MsSince(start) * 1000 / kWrites);
    const auto dayStart = Clock::now();
    // All of Fill's applications lie within the last 29 days, so a 30-day window takes in all of
    // them, plus the writes just recorded.
    const auto days = store.ApplicationsPerDay(30);
    std::printf("applications per day, 30 days: %zu entries in %.1f ms\n", days.size(), MsSince(dayStart));
    return 0;
}
