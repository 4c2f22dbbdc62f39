// The daily limit learned from past runs that ended at it.

#include "history/HistoryStore.h"

#include <algorithm>
#include <functional>

#include "history/DbText.h"
#include "history/LocalDays.h"
#include "history/Schema.h"
#include "history/StoreCore.h"

namespace history {

using namespace schema;

// Gives nothing when history is off or `days` is not positive; otherwise each day is found first,
// then counted with two small queries on the reader connection.
std::optional<LearnedLimit> HistoryStore::LearnedDailyLimit(int days) {
    if (!Enabled() || days <= 0) {
        return std::nullopt;
    }
    // The time of each such run's "达到上限", found through the time index within the run: the
    // day it belongs to is the day of that answer, even when the run ended after midnight.
    static const std::string limitsSql = "SELECT (SELECT min(a." + S(kTime) + ") FROM " + kApplications +
                                         " a WHERE a." + kTime + " >= r." + kStarted + " AND a." + kTime + " <= r." +
                                         kEnded + " AND a." + kOutcome + " = ?1) FROM " + kRuns + " r WHERE r." +
                                         kEnding + " = ?2 AND r." + kEnded + " IS NOT NULL";
    static const std::string firstSql = "SELECT min(" + S(kApplicationId) + ") FROM " + kApplications + " WHERE " +
                                        kTime + " >= ? AND " + kTime + " < ? AND " + kOutcome + " = ?";
    static const std::string beforeSql = "SELECT count(*) FROM " + S(kApplications) + " WHERE " + kTime + " >= ? AND " +
                                         kTime + " < ? AND " + kApplicationId + " < ?";
    // The outcome is turned into the file's UTF-8 once, because the file stores outcome text that
    // way and all three queries compare against it.
    const std::string limitOutcome = ToDb("达到上限");
    std::vector<int> counts;
    // The reader lock is held from the first query to the last, so no other query uses the reader
    // connection in between.
    std::lock_guard lock(core_->readMutex);
    std::vector<std::int64_t> dayStarts;
    {
        Statement limits(core_->reader, limitsSql);
        limits.Bind(1, limitOutcome);
        limits.Bind(2, std::string_view(RunEndingName(RunEnding::kDailyLimit)));
        while (limits.Step()) {
            if (!limits.IsNull(0)) {
                // A run with no "达到上限" answer inside its own time span gives NULL and adds no day.
                dayStarts.push_back(LocalMidnight(limits.Int(0), 0));
            }
        }
        // The failure is checked only after stepping ends, because Step returning false means
        // either done or failed; the error is kept through Fail.
        if (limits.Failed()) {
            core_->Fail(core_->reader);
            return std::nullopt;
        }
    }
    // Most recent first, each day once.
    std::sort(dayStarts.begin(), dayStarts.end(), std::greater<>());
    // Several runs can end at the limit on one day, so after the sort equal day starts sit
    // together and unique keeps just one of them.
    dayStarts.erase(std::unique(dayStarts.begin(), dayStarts.end()), dayStarts.end());
    for (const std::int64_t start : dayStarts) {
        // Only days that gave a count move toward `days`: a day passed over below does not use up
        // a place.
        if (static_cast<int>(counts.size()) == days) {
            break;
        }
        // `stop` is the exclusive end of the day's window: both queries take [start, stop).
        const std::int64_t stop = LocalMidnight(start, -1);
        Statement first(core_->reader, firstSql);
        first.Bind(1, start);
        first.Bind(2, stop);
        first.Bind(3, limitOutcome);
        if (!first.Step()) {
            core_->Fail(core_->reader);
            return std::nullopt;
        }
        // No "达到上限" answer in that window means the day tells nothing.
        if (first.IsNull(0)) {
            continue;
        }
        const std::int64_t firstId = first.Int(0);
        Statement before(core_->reader, beforeSql);
        before.Bind(1, start);
        before.Bind(2, stop);
        // Counting ids below the first limit answer counts every application recorded that day
        // before it, with any outcome or none.
        before.Bind(3, firstId);
        if (!before.Step()) {
            core_->Fail(core_->reader);
            return std::nullopt;
        }
        const std::int64_t sent = before.Int(0);
        // A count of 0 means the day's first application already got the limit, and that day is
        // passed over.
        if (sent > 0) {
            counts.push_back(static_cast<int>(std::min<std::int64_t>(sent, std::numeric_limits<int>::max())));
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    std::sort(counts.begin(), counts.end());
    // For an even count the lower middle value is taken: counts 10, 12, 15, 20 give index (4-1)/2
    // = 1, so 12; counts 10, 12, 15 also give 12.
    return LearnedLimit{counts[(counts.size() - 1) / 2], static_cast<int>(counts.size())};
}

} // namespace history
