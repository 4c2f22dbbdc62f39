// The daily limit learned from the history: per day a run ended at the limit, the applications
// sent before the first "达到上限"; the median over the most recent such days.

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "history/HistoryTesting.h"
#include "support/TempFolder.h"

namespace history {

// Google Test finds this overload by argument-dependent lookup in namespace history, so a failed
// comparison of an optional LearnedLimit prints the limit and the day count instead of raw bytes.
void PrintTo(const LearnedLimit& learned, std::ostream* out) {
    *out << learned.limit << " from " << learned.days << " days";
}

} // namespace history

namespace {

using history::ApplyPath;
using history::HistoryStore;
using history::OpenStatus;
using history::RunEnding;
using history_testing::FakeClock;
using testing_support::TempFolder;

// kNone, the empty outcome, still counts as a sent application before the limit, as the "one day
// counts every outcome" case shows.
constexpr const char* kOk = "申请成功";
constexpr const char* kDup = "重复申请";
constexpr const char* kFail = "申请失败";
constexpr const char* kLimit = "达到上限";
constexpr const char* kNone = "";

// One run: its first application `startMinute` minutes after noon of its day (negative: before),
// one application a minute, then its end.
struct RecordedRun {
    int daysBack;
    int startMinute;
    std::vector<const char*> outcomes;
    // Passed to EndRun; in these cases only runs ended with kDailyLimit make their day count.
    RunEnding ending;
    int endAfter = 60; // seconds from the last application to the run's end
};

struct Case {
    const char* name;
    std::vector<RecordedRun> runs; // recorded in this order
    // How many of the most recent limit days LearnedDailyLimit is asked to use; zero gives
    // nothing.
    int days;
    std::optional<history::LearnedLimit> learned; // the limit and the days it came from
};

// Noon, local time, of the day `daysBack` days before 2024-05-31.
std::int64_t Noon(int daysBack) {
    // tm_mon counts from 0, so 4 is May; mktime normalises a tm_mday below 1 into the month
    // before. tm_isdst of -1 lets mktime decide daylight saving, so the result is local noon.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 31 - daysBack;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::vector<const char*> Times(int n, const char* outcome) {
    return std::vector<const char*>(static_cast<std::size_t>(n), outcome);
}

std::vector<const char*> Then(std::vector<const char*> first, const std::vector<const char*>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A day that ended at the limit after `sent` applications.
RecordedRun LimitDay(int daysBack, int sent) {
    // `sent` successes then one kLimit, so LimitDay(3, 20) adds the value 20 for its day.
    return {daysBack, 0, Then(Times(sent, kOk), {kLimit}), RunEnding::kDailyLimit};
}

using L = history::LearnedLimit;

// Traces: "earlier runs" counts 3 + 2 = 5. "The day before" has its second run begin 700 minutes
// before noon, at 00:20, so only its 2 count. "Over midnight" starts at 23:55; the eight successes
// take minutes 715 to 722, and kLimit at 723 falls on the next day, after the 3 at 720 to 722.
// "Odd count" sorts 10, 20, 30 to 20. "Most recent seven" takes days 1 to 9, giving 5, 5, 5, 9, 9,
// 9, 9 and median 9.
std::vector<Case> Cases() {
    return {
        {"no history", {}, 7, std::nullopt},
        {"no run ended at the limit", {{1, 0, {kOk, kOk}, RunEnding::kLastRow}}, 7, std::nullopt},
        {"a 达到上限 in a run that did not end at the limit",
         {{1, 0, {kOk, kLimit}, RunEnding::kStoppedByUser}},
         7,
         std::nullopt},
        {"one day counts every outcome before the first 达到上限",
         {{1, 0, {kOk, kDup, kFail, kNone, kLimit, kOk, kLimit}, RunEnding::kDailyLimit}},
         7,
         L{4, 1}},
        {"earlier runs of the same day count",
         {{2, -120, Times(3, kOk), RunEnding::kStoppedByUser},
          {2, 0, Then(Times(2, kOk), {kLimit}), RunEnding::kDailyLimit}},
         7,
         L{5, 1}},
        {"the day before does not count",
         {{3, -60, Times(6, kOk), RunEnding::kLastRow},
          {2, -700, Then(Times(2, kOk), {kLimit}), RunEnding::kDailyLimit}},
         7,
         L{2, 1}},
        {"a run over midnight counts on the day of its 达到上限",
         {{2, 715, Then(Times(8, kOk), {kLimit}), RunEnding::kDailyLimit}},
         7,
         L{3, 1}},
        {"a limit just before midnight counts on its day, not on the day the run ended",
         {{2, 717, {kOk, kOk, kLimit}, RunEnding::kDailyLimit}},
         7,
         L{2, 1}},
        {"the 达到上限 in the same second as the run's end",
         {{1, 0, {kOk, kOk, kOk, kLimit}, RunEnding::kDailyLimit, 0}},
         7,
         L{3, 1}},
        {"odd count: the middle value", {LimitDay(1, 30), LimitDay(2, 10), LimitDay(3, 20)}, 7, L{20, 3}},
        {"even count: the lower middle value",
         {LimitDay(1, 40), LimitDay(2, 10), LimitDay(3, 30), LimitDay(4, 20)},
         7,
         L{20, 4}},
        {"only the most recent seven days",
         {LimitDay(1, 5), LimitDay(2, 5), LimitDay(3, 5), LimitDay(4, 9), LimitDay(6, 9), LimitDay(8, 9),
          LimitDay(9, 9), LimitDay(20, 1), LimitDay(21, 1), LimitDay(22, 1)},
         7,
         L{9, 7}},
        {"days as asked", {LimitDay(1, 5), LimitDay(2, 6), LimitDay(3, 50), LimitDay(4, 60)}, 2, L{5, 2}},
        {"a day whose first answer was 达到上限 tells nothing",
         {LimitDay(1, 0), LimitDay(2, 0), LimitDay(3, 12)},
         7,
         L{12, 1}},
        {"only days with nothing sent", {LimitDay(1, 0)}, 7, std::nullopt},
        {"no days asked", {LimitDay(1, 5)}, 0, std::nullopt},
    };
}

// A fresh folder and store per case keep histories apart; `item` keeps rising across a case's
// runs, so every application gets its own id.
TEST(LearnedDailyLimit, TableOfHistories) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        FakeClock clock;
        HistoryStore store{clock.Fn()};
        ASSERT_EQ(store.Open(folder.Path()).status, OpenStatus::kOpen) << store.LastError();
        int item = 0;
        for (const RecordedRun& r : c.runs) {
            // The clock is set before BeginRun, so each run begins at its first application's
            // time.
            std::int64_t at = Noon(r.daysBack) + r.startMinute * 60;
            clock.now = at;
            const std::int64_t run = store.BeginRun();
            ASSERT_GT(run, 0);
            for (const char* outcome : r.outcomes) {
                clock.now = at;
                ASSERT_TRUE(store.RecordApplication(
                    run, {std::to_string(++item), "t", ApplyPath::kShort, outcome, std::string()}));
                at += 60;
            }
            // `at` is one minute past the last application here; an endAfter of 0 puts the end in
            // the same second as the last row.
            clock.now = at - 60 + r.endAfter;
            ASSERT_TRUE(store.EndRun(run, static_cast<int>(r.outcomes.size()), r.ending));
        }
        // Every recorded day lies at least one day before the moment the limit is asked for.
        clock.now = Noon(0);
        EXPECT_EQ(store.LearnedDailyLimit(c.days), c.learned);
    }
}

// A store that was never opened has no history, so the default call gives nullopt.
TEST(LearnedDailyLimit, NothingWhenTheHistoryIsOff) {
    HistoryStore store;
    EXPECT_EQ(store.LearnedDailyLimit(), std::nullopt);
}

} // namespace
