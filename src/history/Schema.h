#pragma once

// Table and column names of the history file, each written once, and the steps that build the
// schema. Step n takes a file from version n - 1 to version n; the version is PRAGMA user_version.

#include <string>

namespace history {

class Connection;

namespace schema {

inline constexpr const char* kFileName = "history.sqlite3";
inline constexpr int kVersion = 4;

inline constexpr const char* kItems = "items";
inline constexpr const char* kItemId = "item_id";
inline constexpr const char* kTitle = "title";
inline constexpr const char* kPrice = "price";
inline constexpr const char* kUnits = "units";
inline constexpr const char* kApplicants = "applicants";
inline constexpr const char* kItemUrl = "item_url";
inline constexpr const char* kPictureUrl = "picture_url";
inline constexpr const char* kFirstSeen = "first_seen";
inline constexpr const char* kLastSeen = "last_seen";
inline constexpr const char* kCategoryId = "category_id";
inline constexpr const char* kKeyword = "keyword";

inline constexpr const char* kRuns = "runs";
inline constexpr const char* kRunId = "run_id";
inline constexpr const char* kStarted = "started";
inline constexpr const char* kEnded = "ended";
inline constexpr const char* kRowsApplied = "rows_applied";
inline constexpr const char* kEnding = "ending";
inline constexpr const char* kRunKind = "kind";
inline constexpr const char* kRunCollected = "collected";

inline constexpr const char* kApplications = "applications";
inline constexpr const char* kApplicationId = "application_id";
inline constexpr const char* kTime = "time";
inline constexpr const char* kPath = "path";
inline constexpr const char* kOutcome = "outcome";
inline constexpr const char* kMessage = "message";

inline constexpr const char* kAutoRuns = "auto_runs";
inline constexpr const char* kAutoRunId = "auto_run_id";
inline constexpr const char* kCollected = "collected";
inline constexpr const char* kExitCode = "exit_code";
inline constexpr const char* kSummary = "summary";

inline constexpr const char* kByItemIndex = "applications_by_item";
inline constexpr const char* kByTimeIndex = "applications_by_time";

// The statements of one step, separated by semicolons.
std::string MigrationStep(int version);

// Brings the file from its version up to `target`, one step per version, each in its own
// transaction. False with the connection's error when a step fails (that step is rolled back).
bool Migrate(Connection& db, int target = kVersion);

} // namespace schema
} // namespace history
