// The queries of the history window and of the unattended run's report: applications by filter,
// sorting and page, the runs with their outcomes, per-day counts, the mark of a change, and the
// unattended runs that ended. All on the reader's connection but the export's, which has its own.

#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <variant>

#include "history/DbText.h"
#include "history/LocalDays.h"
#include "history/Schema.h"
#include "history/StoreCore.h"

namespace history {

namespace {

using namespace schema;

// "%" and "_" taken literally in a LIKE pattern.
std::string LikeContains(const std::string& word) {
    std::string out = "%";
    for (const char c : word) {
        // The backslash is escaped as well because the callers' LIKE uses ESCAPE '\'. For example,
        // "50%_" becomes "%50\%\_%".
        if (c == '%' || c == '_' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "%";
}

// Splits UTF-8 text at ASCII and ideographic spaces.
std::vector<std::string> Words(const std::string& utf8) {
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < utf8.size();) {
        // Runs of spaces never yield empty words, because a word is only pushed when non-empty.
        // For example, " a  b " gives {"a", "b"}. Bytes that are not spaces are copied one by one,
        // so multibyte characters pass through whole.
        if (utf8[i] == ' ' || utf8[i] == '\t') {
            ++i;
        } else if (utf8.compare(i, kIdeographicSpace.size(), kIdeographicSpace) == 0) {
            i += kIdeographicSpace.size();
        } else {
            word += utf8[i++];
            continue;
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

using Binding = std::variant<std::int64_t, std::string>;

// Parameters are bound from index 1 in vector order, so bindings must be pushed in the same order
// as the "?" marks appear in the SQL.
void BindAll(Statement& st, const std::vector<Binding>& bindings) {
    int index = 1;
    for (const auto& b : bindings) {
        if (const auto* n = std::get_if<std::int64_t>(&b)) {
            st.Bind(index++, *n);
        } else {
            st.Bind(index++, std::get<std::string>(b));
        }
    }
}

// The WHERE clause of a filter over applications "a" joined to items "i"; whether it needs the join.
bool FilterClause(const ApplicationFilter& filter, std::string& sql, std::vector<Binding>& bindings) {
    // The time range is half-open, [from, to), so adjacent ranges never count an application
    // twice.
    sql += " WHERE a." + S(kTime) + " >= ? AND a." + kTime + " < ?";
    bindings.emplace_back(filter.from);
    bindings.emplace_back(filter.to);
    if (filter.outcome) {
        // An outcome that is present but empty selects applications with no outcome.
        // RecordApplication stores an empty outcome as NULL.
        if (filter.outcome->empty()) {
            sql += " AND a." + S(kOutcome) + " IS NULL";
        } else {
            sql += " AND a." + S(kOutcome) + " = ?";
            bindings.emplace_back(ToDb(*filter.outcome));
        }
    }
    bool join = false;
    // Each word adds its own AND, so every word must appear somewhere in the title, in any order.
    // A LIKE on a missing item's NULL title is never true, so these rows drop out.
    for (const auto& word : Words(ToDb(filter.titleWords))) {
        sql += " AND i." + S(kTitle) + " LIKE ? ESCAPE '\\'";
        bindings.emplace_back(LikeContains(word));
        join = true;
    }
    return join;
}

// An unknown key falls through to the application time, the same column as kTime.
std::string SortColumn(SortKey key) {
    switch (key) {
    case SortKey::kItemId:
        return "a." + S(kItemId);
    case SortKey::kTitle:
        return "i." + S(kTitle);
    case SortKey::kOutcome:
        return "a." + S(kOutcome);
    case SortKey::kPath:
        return "a." + S(kPath);
    case SortKey::kMessage:
        return "a." + S(kMessage);
    case SortKey::kTime:
        break;
    }
    return "a." + S(kTime);
}

// Every application the filter selects, in the sort's order (without a limit).
std::string ApplicationsSql(const ApplicationFilter& filter, const ApplicationSort& sort,
                            std::vector<Binding>& bindings) {
    // The LEFT JOIN keeps applications whose item row is missing, with a null title. This is why
    // the count's inner join only needs to be added when title words are present.
    std::string sql = "SELECT a." + S(kApplicationId) + ", a." + kTime + ", a." + kItemId + ", i." + kTitle + ", a." +
                      kPath + ", a." + kOutcome + ", a." + kMessage + " FROM " + kApplications + " a LEFT JOIN " +
                      kItems + " i ON i." + kItemId + " = a." + kItemId;
    FilterClause(filter, sql, bindings);
    const char* dir = sort.descending ? " DESC" : " ASC";
    // The application id breaks ties in the same direction. Equal sort values then keep a fixed
    // order, and LIMIT/OFFSET pages neither repeat nor skip rows.
    sql += " ORDER BY " + SortColumn(sort.key) + dir + ", a." + kApplicationId + dir;
    return sql;
}

// Column indexes follow the select list of ApplicationsSql.
ApplicationRow RowOf(const Statement& st) {
    ApplicationRow row;
    row.id = st.Int(0);
    row.time = st.Int(1);
    row.itemId = FromDb(st.Text(2));
    row.title = FromDb(st.Text(3));
    row.path = PathFromName(st.Text(4));
    row.outcome = FromDb(st.Text(5));
    row.message = FromDb(st.Text(6));
    return row;
}

} // namespace

std::int64_t HistoryStore::LatestRunId() {
    if (!Enabled()) {
        return 0;
    }
    // coalesce makes an empty runs table read as 0, the same value the disabled and failure paths
    // return.
    static const std::string sql = "SELECT coalesce(max(" + S(kRunId) + "), 0) FROM " + kRuns;
    std::lock_guard lock(core_->readMutex);
    Statement st(core_->reader, sql);
    if (!st.Step()) {
        core_->Fail(core_->reader);
        return 0;
    }
    return st.Int(0);
}

std::vector<AutoRunRecord> HistoryStore::AutoRunsEndedAfter(std::int64_t since, int limit) {
    std::vector<AutoRunRecord> runs;
    if (!Enabled() || limit <= 0) {
        return runs;
    }
    // The inner query keeps the newest `limit` runs that ended after `since`, and the outer query
    // puts them oldest first. For example, with limit 2 and end times 10, 20 and 30, it keeps 30
    // and 20 and returns 20 then 30. Runs that have not ended have a NULL end and never match.
    static const std::string sql = "SELECT * FROM (SELECT " + S(kAutoRunId) + ", " + kStarted + ", " + kEnded + ", " +
                                   kCollected + ", " + kRunId + ", " + kExitCode + ", " + kSummary + " FROM " +
                                   kAutoRuns + " WHERE " + kEnded + " > ? ORDER BY " + kEnded + " DESC, " + kAutoRunId +
                                   " DESC LIMIT ?) ORDER BY " + kEnded + ", " + kAutoRunId;
    // A missing outcome groups as ''. Outcomes are ordered by count, largest first, then by name.
    static const std::string outcomesSql = "SELECT coalesce(" + S(kOutcome) + ", ''), count(*) AS n FROM " +
                                           kApplications + " WHERE " + kRunId + " = ? GROUP BY 1 ORDER BY n DESC, 1";
    std::lock_guard lock(core_->readMutex);
    std::vector<std::int64_t> applyRuns;
    {
        Statement st(core_->reader, sql);
        st.Bind(1, since);
        st.Bind(2, std::int64_t{limit});
        while (st.Step()) {
            AutoRunRecord run;
            run.started = st.Int(1);
            run.ended = st.Int(2);
            run.collected = static_cast<int>(st.Int(3));
            // applyRuns runs parallel to runs, index for index, so the second loop can pair each
            // record with its apply run.
            applyRuns.push_back(st.Int(4));
            run.exitCode = static_cast<int>(st.Int(5));
            run.summary = FromDb(st.Text(6));
            runs.push_back(std::move(run));
        }
        if (st.Failed()) {
            core_->Fail(core_->reader);
            // If the run list fails, nothing is returned. A failure in a later outcomes query only
            // leaves that run's outcomes short.
            return {};
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A non-positive apply run id means the unattended run started no apply run, so it has no
        // outcomes to count.
        if (applyRuns[i] <= 0) {
            continue;
        }
        Statement st(core_->reader, outcomesSql);
        st.Bind(1, applyRuns[i]);
        while (st.Step()) {
            const int count = static_cast<int>(st.Int(1));
            runs[i].outcomes.emplace_back(FromDb(st.Text(0)), count);
            // applied is the sum of the per-outcome counts, so it always agrees with the outcomes
            // list.
            runs[i].applied += count;
        }
        if (st.Failed()) {
            core_->Fail(core_->reader);
        }
    }
    return runs;
}

int HistoryStore::CountApplications(const ApplicationFilter& filter) {
    if (!Enabled()) {
        return 0;
    }
    std::string where;
    std::vector<Binding> bindings;
    // The items join is added only when title words need it. Without them, applications with no
    // item row are still counted, just as the LEFT JOIN in Applications still lists them.
    const bool join = FilterClause(filter, where, bindings);
    std::string sql = "SELECT count(*) FROM " + S(kApplications) + " a";
    if (join) {
        sql += " JOIN " + S(kItems) + " i ON i." + kItemId + " = a." + kItemId;
    }
    sql += where;
    std::lock_guard lock(core_->readMutex);
    Statement st(core_->reader, sql);
    BindAll(st, bindings);
    if (!st.Step()) {
        core_->Fail(core_->reader);
        return 0;
    }
    return static_cast<int>(st.Int(0));
}

std::vector<ApplicationRow> HistoryStore::Applications(const ApplicationFilter& filter, const ApplicationSort& sort,
                                                       int offset, int limit) {
    std::vector<ApplicationRow> rows;
    if (!Enabled() || limit <= 0) {
        return rows;
    }
    std::vector<Binding> bindings;
    std::string sql = ApplicationsSql(filter, sort, bindings) + " LIMIT ? OFFSET ?";
    bindings.emplace_back(std::int64_t{limit});
    // A negative offset is clamped to 0 rather than passed to SQLite.
    bindings.emplace_back(std::int64_t{std::max(offset, 0)});
    std::lock_guard lock(core_->readMutex);
    Statement st(core_->reader, sql);
    BindAll(st, bindings);
    while (st.Step()) {
        rows.push_back(RowOf(st));
    }
    if (st.Failed()) {
        core_->Fail(core_->reader);
    }
    return rows;
}

std::vector<RunRow> HistoryStore::Runs(std::int64_t from, std::int64_t to, int limit) {
    std::vector<RunRow> rows;
    if (!Enabled() || limit <= 0) {
        return rows;
    }
    static const std::string runsSql = "SELECT " + S(kRunId) + ", " + kStarted + ", " + kEnded + ", " + kRunKind +
                                       ", " + kRunCollected + ", " + kRowsApplied + ", " + kEnding + " FROM " + kRuns +
                                       " WHERE " + kStarted + " >= ? AND " + kStarted + " < ? ORDER BY " + kRunId +
                                       " DESC LIMIT ?";
    // A run's applications lie within its time span: the time index finds them without a scan.
    static const std::string countsSql = "SELECT coalesce(" + S(kOutcome) + ", ''), count(*) FROM " + kApplications +
                                         " WHERE " + kTime + " >= ? AND " + kTime + " <= ? AND " + kRunId +
                                         " = ? GROUP BY 1 ORDER BY 2 DESC, 1";
    std::lock_guard lock(core_->readMutex);
    // One read transaction spans both queries, so the outcome counts come from the same snapshot
    // as the runs listed.
    if (!RunKept(core_->reader, "BEGIN")) {
        core_->Fail(core_->reader);
        return rows;
    }
    {
        Statement st(core_->reader, runsSql);
        st.Bind(1, from);
        st.Bind(2, to);
        st.Bind(3, std::int64_t{limit});
        while (st.Step()) {
            RunRow row;
            row.id = st.Int(0);
            row.started = st.Int(1);
            // A run that has not ended reads as ended 0. A NULL collected count, as in runs
            // recorded before that column existed, reads as -1.
            row.ended = st.IsNull(2) ? 0 : st.Int(2);
            row.kind = RunKindFromName(st.Text(3));
            row.collected = st.IsNull(4) ? -1 : static_cast<int>(st.Int(4));
            row.applied = static_cast<int>(st.Int(5));
            if (!st.IsNull(6)) {
                row.ending = RunEndingFromName(st.Text(6));
            }
            rows.push_back(std::move(row));
        }
        if (st.Failed()) {
            core_->Fail(core_->reader);
        }
    }
    {
        Statement st(core_->reader, countsSql, true);
        for (RunRow& row : rows) {
            st.Bind(1, row.started);
            // An unended run has no upper time bound, so the maximum int64 is used and every
            // application since its start is covered.
            st.Bind(2, row.ended > 0 ? row.ended : std::numeric_limits<std::int64_t>::max());
            st.Bind(3, row.id);
            while (st.Step()) {
                row.outcomes.emplace_back(FromDb(st.Text(0)), static_cast<int>(st.Int(1)));
            }
            if (st.Failed()) {
                core_->Fail(core_->reader);
                // After a failure, the remaining runs are returned without outcomes.
                break;
            }
            // Reset lets the same prepared statement be rebound for the next run.
            st.Reset();
        }
    }
    RunKept(core_->reader, "COMMIT");
    return rows;
}

std::string HistoryStore::ChangeMark() {
    if (!Enabled()) {
        return {};
    }
    // The last ids are seeks on the primary keys; the ended runs are few (one per run).
    static const std::string sql = "SELECT (SELECT max(" + S(kApplicationId) + ") FROM " + kApplications +
                                   "), (SELECT max(" + kRunId + ") FROM " + kRuns + "), (SELECT count(" + kEnded +
                                   ") FROM " + kRuns + ")";
    std::lock_guard lock(core_->readMutex);
    Statement st(core_->reader, sql, true);
    if (!st.Step()) {
        core_->Fail(core_->reader);
        return {};
    }
    // The mark joins the highest application id, the highest run id and the number of ended runs,
    // as in "120/7/6". It differs whenever an application or run is added or a run ends, so two
    // marks can be compared to detect changes.
    return std::to_string(st.Int(0)) + "/" + std::to_string(st.Int(1)) + "/" + std::to_string(st.Int(2));
}

bool HistoryStore::EachApplication(const ApplicationFilter& filter, const ApplicationSort& sort,
                                   const std::function<bool(const ApplicationRow&)>& each) {
    if (!Enabled()) {
        return false;
    }
    Connection db;
    // A separate connection keeps a long export from holding readMutex and the shared reader. It
    // follows the store's read-only and immutable settings.
    const bool opened = core_->readOnly ? db.OpenToRead(core_->path, core_->immutable) : db.Open(core_->path);
    // query_only makes this connection refuse any write, even when opened read-write.
    if (!opened || !db.Exec("PRAGMA query_only = ON")) {
        return core_->Fail(db);
    }
    // Waits up to 5000 ms on a locked database instead of failing at once.
    sqlite3_busy_timeout(db.Handle(), 5000);
    std::vector<Binding> bindings;
    const std::string sql = ApplicationsSql(filter, sort, bindings);
    // One statement is one read transaction: what it reads is the file as it was at its first step.
    Statement st(db, sql);
    BindAll(st, bindings);
    while (st.Step()) {
        // A callback that returns false stops the walk early; this still counts as success.
        if (!each(RowOf(st))) {
            return true;
        }
    }
    return st.Failed() ? core_->Fail(db) : true;
}

std::vector<DayCount> HistoryStore::ApplicationsPerDay(int days) {
    std::vector<DayCount> out;
    if (!Enabled() || days <= 0) {
        return out;
    }
    // The local day boundaries are worked out here, so the query scans the time index once per
    // day instead of converting every row's time to local time.
    const std::int64_t now = core_->Now();
    std::string daysSql = "WITH days(day, start, stop) AS (VALUES ";
    std::vector<Binding> bindings;
    // Days are built oldest first. Each day runs from its own local midnight to the next one, so
    // today's stop is tomorrow's midnight (back - 1 = -1). For example, days = 2 gives [yesterday
    // 00:00, today 00:00) and [today 00:00, tomorrow 00:00). Bounds come from mktime, so a day of
    // 23 or 25 hours is still covered exactly.
    for (int back = days - 1; back >= 0; --back) {
        const std::int64_t start = LocalMidnight(now, back);
        daysSql += back == days - 1 ? "(?, ?, ?)" : ", (?, ?, ?)";
        bindings.emplace_back(LocalDate(start));
        bindings.emplace_back(start);
        bindings.emplace_back(LocalMidnight(now, back - 1));
    }
    // The inner join leaves out days with no applications, so some dates in the range may be
    // missing from the result.
    daysSql += ") SELECT days.day, coalesce(a." + S(kOutcome) + ", ''), count(*) FROM days JOIN " + kApplications +
               " a ON a." + kTime + " >= days.start AND a." + kTime + " < days.stop GROUP BY days.day, 2 ORDER BY " +
               "days.day, 2";
    std::lock_guard lock(core_->readMutex);
    Statement st(core_->reader, daysSql);
    BindAll(st, bindings);
    while (st.Step()) {
        out.push_back(DayCount{st.Text(0), FromDb(st.Text(1)), static_cast<int>(st.Int(2))});
    }
    if (st.Failed()) {
        core_->Fail(core_->reader);
    }
    return out;
}

} // namespace history
