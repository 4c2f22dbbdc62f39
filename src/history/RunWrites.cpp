// The writes of a run: pages of collected items, the apply runs with their applications, and the
// unattended runs. Each is one short transaction on the writer's connection.

#include "history/HistoryStore.h"

#include <sqlite3.h>

#include "history/DbText.h"
#include "history/Schema.h"
#include "history/StoreCore.h"

namespace history {

using namespace schema;

bool HistoryStore::RecordItems(const std::vector<ItemRecord>& items, const ItemSource& source) {
    if (!Writable()) {
        return false;
    }
    // ?8 is bound to both first and last seen on insert. On conflict, first seen is kept and every
    // other field is overwritten, including category and keyword, which become NULL when the
    // source has none.
    static const std::string sql =
        "INSERT INTO " + S(kItems) + " (" + kItemId + ", " + kTitle + ", " + kPrice + ", " + kUnits + ", " +
        kApplicants + ", " + kItemUrl + ", " + kPictureUrl + ", " + kFirstSeen + ", " + kLastSeen + ", " + kCategoryId +
        ", " + kKeyword + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10) ON CONFLICT(" + kItemId +
        ") DO UPDATE SET " + kTitle + " = excluded." + kTitle + ", " + kPrice + " = excluded." + kPrice + ", " +
        kUnits + " = excluded." + kUnits + ", " + kApplicants + " = excluded." + kApplicants + ", " + kItemUrl +
        " = excluded." + kItemUrl + ", " + kPictureUrl + " = excluded." + kPictureUrl + ", " + kLastSeen +
        " = excluded." + kLastSeen + ", " + kCategoryId + " = excluded." + kCategoryId + ", " + kKeyword +
        " = excluded." + kKeyword;
    const std::int64_t now = core_->Now();
    const std::string category = ToDb(source.categoryId);
    const std::string keyword = ToDb(source.keyword);
    std::lock_guard lock(core_->writeMutex);
    // BEGIN IMMEDIATE takes the write lock up front, so the whole page is committed together or
    // not at all.
    if (!RunKept(core_->writer, "BEGIN IMMEDIATE")) {
        return core_->WriteFailed(core_->writer, false);
    }
    {
        Statement st(core_->writer, sql, true);
        for (const auto& item : items) {
            // Items without an id have no key to upsert on and are skipped.
            if (item.id.empty()) {
                continue;
            }
            st.Bind(1, ToDb(item.id));
            st.Bind(2, ToDb(item.title));
            st.Bind(3, ToDb(item.price));
            st.Bind(4, ToDb(item.units));
            st.Bind(5, ToDb(item.applicants));
            st.Bind(6, ToDb(item.url));
            st.Bind(7, ToDb(item.picture));
            st.Bind(8, now);
            category.empty() ? st.BindNull(9) : st.Bind(9, category);
            keyword.empty() ? st.BindNull(10) : st.Bind(10, keyword);
            if (!st.Run()) {
                core_->WriteFailed(core_->writer, false);
                // Rolls back the items already written in this page, so a failed page leaves no
                // partial rows.
                core_->writer.Exec("ROLLBACK");
                return false;
            }
        }
    }
    if (!RunKept(core_->writer, "COMMIT")) {
        core_->WriteFailed(core_->writer, false);
        core_->writer.Exec("ROLLBACK");
        return false;
    }
    return true;
}

std::int64_t HistoryStore::BeginRun(const RunStart& start) {
    if (!Writable()) {
        return 0;
    }
    static const std::string sql =
        "INSERT INTO " + S(kRuns) + " (" + kStarted + ", " + kRunKind + ", " + kRunCollected + ") VALUES (?, ?, ?)";
    std::lock_guard lock(core_->writeMutex);
    Statement st(core_->writer, sql, true);
    st.Bind(1, core_->Now());
    st.Bind(2, std::string_view(RunKindName(start.kind)));
    // A negative collected count is stored as NULL, which Runs reads back as -1.
    start.collected >= 0 ? st.Bind(3, std::int64_t{start.collected}) : st.BindNull(3);
    if (!st.Run()) {
        core_->WriteFailed(core_->writer, false);
        return 0;
    }
    // The new run's id. The failure value 0 is refused by EndRun and recorded as NULL by
    // RecordApplication.
    return sqlite3_last_insert_rowid(core_->writer.Handle());
}

bool HistoryStore::RecordApplication(std::int64_t run, const ApplicationRecord& application) {
    if (!Writable() || application.itemId.empty()) {
        return false;
    }
    // The application's item id references items, so a minimal item row is inserted first if none
    // exists. DO NOTHING leaves an existing item's collected details untouched.
    static const std::string itemSql = "INSERT INTO " + S(kItems) + " (" + kItemId + ", " + kTitle + ", " + kFirstSeen +
                                       ", " + kLastSeen + ") VALUES (?1, ?2, ?3, ?3) ON CONFLICT(" + kItemId +
                                       ") DO NOTHING";
    static const std::string sql = "INSERT INTO " + S(kApplications) + " (" + kItemId + ", " + kRunId + ", " + kTime +
                                   ", " + kPath + ", " + kOutcome + ", " + kMessage + ") VALUES (?, ?, ?, ?, ?, ?)";
    const std::int64_t now = core_->Now();
    const std::string id = ToDb(application.itemId);
    std::lock_guard lock(core_->writeMutex);
    if (!RunKept(core_->writer, "BEGIN IMMEDIATE")) {
        return core_->WriteFailed(core_->writer, true);
    }
    bool ok = false;
    {
        Statement item(core_->writer, itemSql, true);
        item.Bind(1, id);
        item.Bind(2, ToDb(application.title));
        item.Bind(3, now);
        Statement st(core_->writer, sql, true);
        st.Bind(1, id);
        // A run id of 0 or less records the application without a run.
        run > 0 ? st.Bind(2, run) : st.BindNull(2);
        st.Bind(3, now);
        st.Bind(4, std::string_view(PathName(application.path)));
        // An empty outcome is stored as NULL. Queries read it back as '', and an empty outcome
        // filter selects it.
        application.outcome.empty() ? st.BindNull(5) : st.Bind(5, ToDb(application.outcome));
        st.Bind(6, ToDb(application.message));
        // The calls short-circuit in order: item, then application, then commit. If any step
        // fails, the rollback below undoes both inserts.
        ok = item.Run() && st.Run() && RunKept(core_->writer, "COMMIT");
    }
    if (!ok) {
        core_->WriteFailed(core_->writer, true);
        core_->writer.Exec("ROLLBACK");
        return false;
    }
    // The item is noted only after the commit succeeds, never for a rolled-back application.
    core_->applied.Note(id);
    return true;
}

bool HistoryStore::EndRun(std::int64_t run, int rowsApplied, RunEnding ending) {
    if (!Writable() || run <= 0) {
        return false;
    }
    static const std::string sql = "UPDATE " + S(kRuns) + " SET " + kEnded + " = ?, " + kRowsApplied + " = ?, " +
                                   kEnding + " = ? WHERE " + kRunId + " = ?";
    std::lock_guard lock(core_->writeMutex);
    Statement st(core_->writer, sql, true);
    st.Bind(1, core_->Now());
    st.Bind(2, std::int64_t{rowsApplied});
    st.Bind(3, std::string_view(RunEndingName(ending)));
    st.Bind(4, run);
    if (!st.Run()) {
        return core_->WriteFailed(core_->writer, false);
    }
    // Succeeds only if exactly one run was updated, so an unknown run id returns false even though
    // the statement ran.
    return sqlite3_changes(core_->writer.Handle()) == 1;
}

std::int64_t HistoryStore::BeginAutoRun() {
    if (!Writable()) {
        return 0;
    }
    static const std::string sql = "INSERT INTO " + S(kAutoRuns) + " (" + kStarted + ") VALUES (?)";
    std::lock_guard lock(core_->writeMutex);
    Statement st(core_->writer, sql, true);
    st.Bind(1, core_->Now());
    if (!st.Run()) {
        core_->Fail(core_->writer);
        return 0;
    }
    return sqlite3_last_insert_rowid(core_->writer.Handle());
}

bool HistoryStore::EndAutoRun(std::int64_t autoRun, const AutoRunEnd& end) {
    if (!Writable() || autoRun <= 0) {
        return false;
    }
    static const std::string sql = "UPDATE " + S(kAutoRuns) + " SET " + kEnded + " = ?, " + kCollected + " = ?, " +
                                   kRunId + " = ?, " + kExitCode + " = ?, " + kSummary + " = ? WHERE " + kAutoRunId +
                                   " = ?";
    std::lock_guard lock(core_->writeMutex);
    Statement st(core_->writer, sql, true);
    st.Bind(1, core_->Now());
    st.Bind(2, std::int64_t{end.collected});
    // With no apply run, the column is NULL, and AutoRunsEndedAfter skips counting outcomes for
    // that run.
    end.applyRun > 0 ? st.Bind(3, end.applyRun) : st.BindNull(3);
    st.Bind(4, std::int64_t{end.exitCode});
    st.Bind(5, ToDb(end.summary));
    st.Bind(6, autoRun);
    if (!st.Run()) {
        return core_->Fail(core_->writer);
    }
    // As in EndRun, an id that matches no unattended run returns false.
    return sqlite3_changes(core_->writer.Handle()) == 1;
}

} // namespace history
