#pragma once

// The history file: every collected item, every application and every apply run, kept in one
// SQLite file (history.sqlite3) in a folder the caller names. Texts go in and come out as the
// program's GBK and are UTF-8 inside the file, so that any SQLite tool reads them. Nothing from
// the login (cookies, token) has a place here.
//
// Safe to call from several threads: writes share one connection and each is one short
// transaction that is committed when the call returns; queries use a second connection, so a
// long query never holds up a write (WAL). Pages of items can instead be handed to the store's own
// thread, which also copies the write-ahead log into the file, so that no caller waits on either.
// Open and Close are not to race with other calls.
// When the file cannot be used, history is off: writes do nothing and queries give nothing.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace history {

struct StoreCore;

enum class ApplyPath { kUnknown, kShort, kQuestion };
// Stored names of the paths: "short", "question", "" for unknown.
const char* PathName(ApplyPath path);
ApplyPath PathFromName(std::string_view name);

enum class RunEnding {
    kLastRow,
    kMissingAddress,
    kDailyLimit,
    kUnsubmittedReports,
    kStoppedByUser,
    kWindowClosed,
    kUnclearAnswers, // the guard against rows without a clear answer
};
const char* RunEndingName(RunEnding ending);
std::optional<RunEnding> RunEndingFromName(std::string_view name);

enum class RunKind { kUnknown, kWindow, kUnattended };
// Stored names: "window", "auto", "" for unknown (runs recorded before the kind was kept).
const char* RunKindName(RunKind kind);
RunKind RunKindFromName(std::string_view name);

struct RunStart {
    RunKind kind = RunKind::kWindow;
    int collected = -1; // items in the list when the run began; -1: not known
};

// One apply run as the history window lists it.
struct RunRow {
    std::int64_t id = 0;
    std::int64_t started = 0;
    std::int64_t ended = 0; // 0: not ended (running, or the program was killed)
    RunKind kind = RunKind::kUnknown;
    int collected = -1;
    int applied = 0;
    std::optional<RunEnding> ending;
    // Applications of the run per outcome text (GBK); "" for no outcome.
    std::vector<std::pair<std::string, int>> outcomes;
};

// One listing item as the list's cells hold it (GBK).
struct ItemRecord {
    std::string id;
    std::string title;
    std::string price;
    std::string units;
    std::string applicants;
    std::string url;
    std::string picture;
};

// Where a page of items came from: a category id or a keyword (GBK).
struct ItemSource {
    std::string categoryId;
    std::string keyword;
};

struct ApplicationRecord {
    std::string itemId;
    std::string title; // kept for an item the store has not seen collected
    ApplyPath path = ApplyPath::kUnknown;
    std::string outcome; // the text written to the row; empty when the row was left unchanged
    std::string message; // the platform's own message, when its answer had one
};

struct LastApplication {
    std::int64_t time = 0;
    std::string outcome; // empty: no clear answer
};

// The tooltip of the title of an item applied for before, with local time:
// "上次申请：申请成功（2024-05-31 12:00）", "无明确结果" for no outcome.
std::string PastApplicationNote(const LastApplication& last);

struct ApplicationFilter {
    std::int64_t from = 0;                                      // seconds, inclusive
    std::int64_t to = std::numeric_limits<std::int64_t>::max(); // seconds, exclusive
    // One outcome text; an empty text selects applications without one. Unset: every outcome.
    std::optional<std::string> outcome;
    // Words separated by spaces, each of which the title must contain.
    std::string titleWords;
};

enum class SortKey { kTime, kItemId, kTitle, kOutcome, kPath, kMessage };
struct ApplicationSort {
    SortKey key = SortKey::kTime;
    bool descending = true;
};

struct ApplicationRow {
    std::int64_t id = 0;
    std::int64_t time = 0;
    std::string itemId;
    std::string title;
    ApplyPath path = ApplyPath::kUnknown;
    std::string outcome;
    std::string message;
};

struct DayCount {
    std::string day; // local date, YYYY-MM-DD
    std::string outcome;
    int count = 0;
};

struct LearnedLimit {
    int limit = 0; // applications a day
    int days = 0;  // how many days it was learned from
    bool operator==(const LearnedLimit&) const = default;
};

// How an unattended run ended, as it records it.
struct AutoRunEnd {
    int collected = 0;
    std::int64_t applyRun = 0; // the apply run it started, 0: none
    int exitCode = 0;
    std::string summary; // its last summary line (GBK)
};

// An unattended run as a window tells it afterwards.
struct AutoRunRecord {
    std::int64_t started = 0;
    std::int64_t ended = 0;
    int collected = 0;
    int applied = 0; // applications recorded in its apply run
    // Applications per outcome text (GBK), most frequent first; "" for those without a clear answer.
    std::vector<std::pair<std::string, int>> outcomes;
    int exitCode = 0;
    std::string summary;
};

enum class OpenStatus {
    kOpen,
    kReplacedDamaged, // the old file was moved aside and a new one started
    kNewerVersion,    // left untouched, history off
    kUnavailable,     // cannot be created or opened here, history off
    kNotOwnFile,      // a symbolic link, or a file this user may not write: left untouched, history off
};

struct OpenResult {
    OpenStatus status = OpenStatus::kUnavailable;
    std::string message; // for the user (GBK); empty when kOpen
    std::string movedTo; // where a damaged file went
};

class HistoryStore {
public:
    // Seconds since the epoch; the system clock when none is given.
    using Clock = std::function<std::int64_t()>;

    explicit HistoryStore(Clock clock = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Creates the folder and the file when missing (mode 0700 and 0600).
    OpenResult Open(const std::string& folder);
    // For a look that must change nothing (a preview): the existing file is read as it is, never
    // written. No folder or file is made, the journal mode is not switched, no schema step runs,
    // a damaged file stays where it is, and no -wal or -shm is left that was not there. A file
    // that cannot be read so leaves history off, with a message that says why. Writes do nothing.
    OpenResult OpenToRead(const std::string& folder);
    void Close();
    bool Enabled() const;
    std::string FilePath() const;

    // A page of collected items in one transaction: new items are added, known ones refreshed
    // (their first-seen time kept).
    bool RecordItems(const std::vector<ItemRecord>& items, const ItemSource& source);
    // The same write done on the store's own thread, pages in the order queued; the caller waits
    // only when many pages are still unwritten. Close writes what is queued before it ends.
    void QueueItems(std::vector<ItemRecord> items, ItemSource source);
    // Returns once every page queued before the call is written (or history is off).
    void WaitForQueuedWrites();
    // A new run; its id, 0 when history is off or the write failed.
    std::int64_t BeginRun(const RunStart& start = {});
    bool RecordApplication(std::int64_t run, const ApplicationRecord& application);
    bool EndRun(std::int64_t run, int rowsApplied, RunEnding ending);

    // An unattended run begins: its id, 0 when history is off or the write failed.
    std::int64_t BeginAutoRun();
    bool EndAutoRun(std::int64_t autoRun, const AutoRunEnd& end);
    // The newest apply run's id, 0 when there is none.
    std::int64_t LatestRunId();
    // The unattended runs that ended after `since` (seconds), oldest first, at most `limit` (the
    // newest ones).
    std::vector<AutoRunRecord> AutoRunsEndedAfter(std::int64_t since, int limit = 5);

    // The last application of each of the items that has one.
    std::unordered_map<std::string, LastApplication> LastApplications(const std::vector<std::string>& ids);
    // The items that were ever applied for with "申请成功" or "重复申请".
    std::unordered_set<std::string> EverAccepted(const std::vector<std::string>& ids);

    int CountApplications(const ApplicationFilter& filter);
    std::vector<ApplicationRow> Applications(const ApplicationFilter& filter, const ApplicationSort& sort, int offset,
                                             int limit);
    // The runs started in [from, to), newest first, at most `limit`, each with its outcomes' counts.
    std::vector<RunRow> Runs(std::int64_t from, std::int64_t to, int limit);
    // A mark that changes whenever an application or a run is recorded or a run ends, in this
    // process or another: cheap enough to ask every few seconds.
    std::string ChangeMark();
    // Every application the filter selects, in order, from one snapshot of the file: rows recorded
    // meanwhile are not among them and none comes twice. Read on a connection of its own, so that
    // neither writes nor other queries wait for it. `each` returns false to end early. False when
    // the file could not be read to the end.
    bool EachApplication(const ApplicationFilter& filter, const ApplicationSort& sort,
                         const std::function<bool(const ApplicationRow&)>& each);
    // Applications per local day and outcome over the last `days` days, today included.
    std::vector<DayCount> ApplicationsPerDay(int days);

    // How many applications a day allows, learned from the days on which a run ended at the daily
    // limit (the local day of that run's "达到上限" answer): per such day, the applications
    // recorded that day, any outcome or none, before its first "达到上限";
    // the median over the `days` most recent such days (of an even count the lower middle value,
    // so that every row ticked by it is reached before the limit). A day whose first application
    // already got "达到上限", or that has none, tells nothing and is passed over. Nothing without
    // such days.
    std::optional<LearnedLimit> LearnedDailyLimit(int days = 7);

    // The text of the last failure (for logs and tests; never holds the user's data).
    std::string LastError() const;

    // Writes that failed while history was on (a full disk, say): the run goes on, and each later
    // write tries again. Applications among them are outcomes shown but not on disk.
    int FailedWrites() const;
    int UnrecordedApplications() const;
    // Called on the writing thread after each failed write, with UnrecordedApplications(); an
    // empty function removes it (and waits for a call under way).
    void SetWriteFailedHandler(std::function<void(int unrecordedApplications)> handler);

private:
    bool Writable() const;
    // The connections, the writer thread and the rest the store's files share (StoreCore.h).
    std::unique_ptr<StoreCore> core_;
};

} // namespace history
