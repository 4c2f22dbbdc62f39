#include "history/Schema.h"

#include "history/DbText.h"
#include "history/Sqlite.h"

namespace history::schema {

std::string MigrationStep(int version) {
    switch (version) {
    case 1:
        return "CREATE TABLE " + S(kItems) + " (" + kItemId + " TEXT PRIMARY KEY NOT NULL, " + kTitle +
               " TEXT NOT NULL DEFAULT '', " + kPrice + " TEXT NOT NULL DEFAULT '', " + kUnits +
               " TEXT NOT NULL DEFAULT '', " + kApplicants + " TEXT NOT NULL DEFAULT '', " + kItemUrl +
               " TEXT NOT NULL DEFAULT '', " + kPictureUrl + " TEXT NOT NULL DEFAULT '', " + kFirstSeen +
               " INTEGER NOT NULL, " + kLastSeen + " INTEGER NOT NULL, " + kCategoryId + " TEXT, " + kKeyword +
               " TEXT);"
               "CREATE TABLE " +
               kRuns + " (" + kRunId + " INTEGER PRIMARY KEY, " + kStarted + " INTEGER NOT NULL, " + kEnded +
               " INTEGER, " + kRowsApplied + " INTEGER NOT NULL DEFAULT 0, " + kEnding +
               " TEXT);"
               "CREATE TABLE " +
               kApplications + " (" + kApplicationId + " INTEGER PRIMARY KEY, " + kItemId +
               " TEXT NOT NULL REFERENCES " + kItems + "(" + kItemId + "), " + kRunId + " INTEGER REFERENCES " + kRuns +
               "(" + kRunId + "), " + kTime + " INTEGER NOT NULL, " + kPath + " TEXT NOT NULL, " + kOutcome +
               " TEXT, " + kMessage + " TEXT NOT NULL DEFAULT '');";
    case 2:
        // The list asks for the last application of a batch of items; the window pages by time and
        // counts outcomes per day from the index alone.
        return "CREATE INDEX " + S(kByItemIndex) + " ON " + kApplications + "(" + kItemId + ", " + kApplicationId +
               ");"
               "CREATE INDEX " +
               kByTimeIndex + " ON " + kApplications + "(" + kTime + ", " + kOutcome + ");";
    case 3:
        // Which program ran the run (the window or the unattended run) and how many items its list
        // held; runs from before are left without.
        return "ALTER TABLE " + S(kRuns) + " ADD COLUMN " + kRunKind +
               " TEXT NOT NULL DEFAULT '';"
               "ALTER TABLE " +
               kRuns + " ADD COLUMN " + kRunCollected + " INTEGER;";
    case 4:
        // The unattended runs, each with the apply run it started (if any), so that a window
        // opened later can tell what happened meanwhile.
        return "CREATE TABLE " + S(kAutoRuns) + " (" + kAutoRunId + " INTEGER PRIMARY KEY, " + kStarted +
               " INTEGER NOT NULL, " + kEnded + " INTEGER, " + kCollected + " INTEGER NOT NULL DEFAULT 0, " + kRunId +
               " INTEGER REFERENCES " + kRuns + "(" + kRunId + "), " + kExitCode + " INTEGER, " + kSummary +
               " TEXT NOT NULL DEFAULT '');";
    default:
        return {};
    }
}

bool Migrate(Connection& db, int target) {
    for (;;) {
        if (!db.Exec("BEGIN IMMEDIATE")) {
            return false;
        }
        // Read inside the step's transaction: another process opening the same new file may have
        // taken it a step further meanwhile.
        int version = 0;
        if (!db.QueryInt("PRAGMA user_version", version)) {
            const int code = db.ErrorCode();
            const std::string message = db.ErrorMessage();
            db.Exec("ROLLBACK");
            db.KeepError(code, message);
            return false;
        }
        if (version >= target) {
            return db.Exec("COMMIT");
        }
        const int next = version + 1;
        if (!db.Exec(MigrationStep(next)) || !db.Exec("PRAGMA user_version = " + std::to_string(next)) ||
            !db.Exec("COMMIT")) {
            const int code = db.ErrorCode();
            const std::string message = db.ErrorMessage();
            db.Exec("ROLLBACK");
            db.KeepError(code, message);
            return false;
        }
    }
}

} // namespace history::schema
