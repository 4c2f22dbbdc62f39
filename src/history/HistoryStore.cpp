#include "history/HistoryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>
#include <variant>

#include "history/Schema.h"
#include "text/Encoding.h"

namespace history {

namespace {

using namespace schema;

std::string S(const char* name) {
    return name;
}

// SQLite's own default for copying the log into the file.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointPagesInline = 4 * kCheckpointPages;
constexpr std::size_t kMaxQueuedPages = 64;
constexpr int kThreadNice = 10;

// Ids, prices and addresses are plain ASCII, the same bytes in GBK and UTF-8: they skip the
// converter, which costs more to set up than the rest of a row's write. A NUL goes through the
// converter, which ends the text there.
bool Ascii(std::string_view text) {
    for (const char c : text) {
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string ToDb(std::string_view gbk) {
    return Ascii(gbk) ? std::string(gbk) : text::GbkToUtf8(gbk);
}
std::string FromDb(std::string_view utf8) {
    return Ascii(utf8) ? std::string(utf8) : text::Utf8ToGbk(utf8);
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            const std::string part = folder.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// history.sqlite3.damaged-<date>, with a number after it when that name is taken.
std::string AsideName(const std::string& path, std::int64_t now) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const std::string base = path + ".damaged-" + date;
    std::string name = base;
    for (int n = 2; Exists(name) || Exists(name + "-wal"); ++n) {
        name = base + "." + std::to_string(n);
    }
    return name;
}

std::int64_t LocalMidnight(std::int64_t now, int daysBack) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_mday -= daysBack;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// "%" and "_" taken literally in a LIKE pattern.
std::string LikeContains(const std::string& word) {
    std::string out = "%";
    for (const char c : word) {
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

// A statement of the writes that run for every page or row, kept prepared.
bool RunKept(Connection& db, const std::string& sql) {
    Statement st(db, sql, true);
    return st.Run();
}

using Binding = std::variant<std::int64_t, std::string>;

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
    sql += " WHERE a." + S(kTime) + " >= ? AND a." + kTime + " < ?";
    bindings.emplace_back(filter.from);
    bindings.emplace_back(filter.to);
    if (filter.outcome) {
        if (filter.outcome->empty()) {
            sql += " AND a." + S(kOutcome) + " IS NULL";
        } else {
            sql += " AND a." + S(kOutcome) + " = ?";
            bindings.emplace_back(ToDb(*filter.outcome));
        }
    }
    bool join = false;
    for (const auto& word : Words(ToDb(filter.titleWords))) {
        sql += " AND i." + S(kTitle) + " LIKE ? ESCAPE '\\'";
        bindings.emplace_back(LikeContains(word));
        join = true;
    }
    return join;
}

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

std::vector<std::string> Distinct(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (!id.empty() && seen.insert(id).second) {
            out.push_back(id);
        }
    }
    return out;
}

// Every application the filter selects, in the sort's order (without a limit).
std::string ApplicationsSql(const ApplicationFilter& filter, const ApplicationSort& sort,
                            std::vector<Binding>& bindings) {
    std::string sql = "SELECT a." + S(kApplicationId) + ", a." + kTime + ", a." + kItemId + ", i." + kTitle + ", a." +
                      kPath + ", a." + kOutcome + ", a." + kMessage + " FROM " + kApplications + " a LEFT JOIN " +
                      kItems + " i ON i." + kItemId + " = a." + kItemId;
    FilterClause(filter, sql, bindings);
    const char* dir = sort.descending ? " DESC" : " ASC";
    sql += " ORDER BY " + SortColumn(sort.key) + dir + ", a." + kApplicationId + dir;
    return sql;
}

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

std::uint64_t IdHash(std::string_view dbId) {
    return std::hash<std::string_view>{}(dbId);
}

// Runs `fn` for each slice of at most 500 ids, with "?, ?, ..." for the slice.
template <typename Fn> void ForEachSlice(const std::vector<std::string>& ids, Fn fn) {
    constexpr std::size_t kSlice = 500;
    for (std::size_t start = 0; start < ids.size(); start += kSlice) {
        const std::size_t end = std::min(ids.size(), start + kSlice);
        std::string marks;
        for (std::size_t i = start; i < end; ++i) {
            marks += i == start ? "?" : ", ?";
        }
        if (!fn(start, end, marks)) {
            return;
        }
    }
}

} // namespace

const char* PathName(ApplyPath path) {
    switch (path) {
    case ApplyPath::kShort:
        return "short";
    case ApplyPath::kQuestion:
        return "question";
    case ApplyPath::kUnknown:
        break;
    }
    return "";
}

ApplyPath PathFromName(std::string_view name) {
    if (name == "short") {
        return ApplyPath::kShort;
    }
    if (name == "question") {
        return ApplyPath::kQuestion;
    }
    return ApplyPath::kUnknown;
}

const char* RunEndingName(RunEnding ending) {
    switch (ending) {
    case RunEnding::kLastRow:
        return "last_row";
    case RunEnding::kMissingAddress:
        return "missing_address";
    case RunEnding::kDailyLimit:
        return "daily_limit";
    case RunEnding::kUnsubmittedReports:
        return "unsubmitted_reports";
    case RunEnding::kStoppedByUser:
        return "stopped_by_user";
    case RunEnding::kWindowClosed:
        return "window_closed";
    case RunEnding::kUnclearAnswers:
        return "unclear_answers";
    }
    return "";
}

std::optional<RunEnding> RunEndingFromName(std::string_view name) {
    for (const RunEnding ending :
         {RunEnding::kLastRow, RunEnding::kMissingAddress, RunEnding::kDailyLimit, RunEnding::kUnsubmittedReports,
          RunEnding::kStoppedByUser, RunEnding::kWindowClosed, RunEnding::kUnclearAnswers}) {
        if (name == RunEndingName(ending)) {
            return ending;
        }
    }
    return std::nullopt;
}

const char* RunKindName(RunKind kind) {
    switch (kind) {
    case RunKind::kWindow:
        return "window";
    case RunKind::kUnattended:
        return "auto";
    case RunKind::kUnknown:
        break;
    }
    return "";
}

RunKind RunKindFromName(std::string_view name) {
    if (name == RunKindName(RunKind::kWindow)) {
        return RunKind::kWindow;
    }
    if (name == RunKindName(RunKind::kUnattended)) {
        return RunKind::kUnattended;
    }
    return RunKind::kUnknown;
}

HistoryStore::HistoryStore(Clock clock) : clock_(std::move(clock)) {}

HistoryStore::~HistoryStore() {
    Close();
}

std::int64_t HistoryStore::Now() const {
    if (clock_) {
        return clock_();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void HistoryStore::Close() {
    // What is queued is written before the file closes.
    StopThread();
    enabled_ = false;
    std::scoped_lock lock(writeMutex_, readMutex_);
    CloseConnections();
}

void HistoryStore::CloseConnections() {
    checkpointer_.Close();
    reader_.Close();
    writer_.Close();
}

void HistoryStore::StartThread() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = false;
        checkpointDue_ = false;
    }
    try {
        thread_ = std::thread([this] { ThreadLoop(); });
    } catch (const std::system_error&) {
        // Without the thread, pages are written by the caller and SQLite copies the log itself.
        return;
    }
    // Replaces SQLite's own copying of the log into the file, which would otherwise run inside the
    // commit of whichever row or page crossed the limit.
    sqlite3_wal_hook(writer_.Handle(), &HistoryStore::OnWalCommit, this);
}

void HistoryStore::StopThread() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    thread_.join();
    if (writer_.IsOpen()) {
        sqlite3_wal_autocheckpoint(writer_.Handle(), kCheckpointPages);
    }
}

int HistoryStore::OnWalCommit(void* self, sqlite3* db, const char* name, int pages) noexcept {
    if (pages < kCheckpointPages) {
        return SQLITE_OK;
    }
    auto* store = static_cast<HistoryStore*>(self);
    // Under writes without a pause the thread's copy never catches up and the log would only
    // grow; then the commit copies it, as SQLite itself would.
    if (pages >= kCheckpointPagesInline) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // Asked again only once the log has grown by half the limit (or started over).
    const int asked = store->checkpointAskedAt_;
    if (asked != 0 && pages >= asked && pages < asked + kCheckpointPages / 2) {
        return SQLITE_OK;
    }
    store->checkpointAskedAt_ = pages;
    try {
        std::lock_guard lock(store->queueMutex_);
        store->checkpointDue_ = true;
    } catch (const std::system_error&) {
        return SQLITE_OK;
    }
    store->queueChanged_.notify_all();
    return SQLITE_OK;
}

void HistoryStore::ThreadLoop() {
    // Background work: on a busy machine the collection and the window go first, the pages
    // catch up while they wait on the network. Linux takes a thread id here.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kThreadNice);
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || checkpointDue_ || !queue_.empty(); });
        if (!queue_.empty()) {
            PageJob job = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            RecordItems(job.items, job.source);
            lock.lock();
            writing_ = false;
            queueChanged_.notify_all();
        } else if (checkpointDue_) {
            checkpointDue_ = false;
            lock.unlock();
            // PASSIVE: never waits for, nor holds up, a row's commit on the other connection.
            sqlite3_wal_checkpoint_v2(checkpointer_.Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        } else if (stopping_) {
            return;
        }
    }
}

void HistoryStore::QueueItems(std::vector<ItemRecord> items, ItemSource source) {
    if (!Enabled()) {
        return;
    }
    if (!thread_.joinable()) {
        RecordItems(items, source);
        return;
    }
    std::unique_lock lock(queueMutex_);
    // A bound on what waits in memory; a page's write takes far less than a listing request.
    queueChanged_.wait(lock, [this] { return queue_.size() < kMaxQueuedPages; });
    queue_.push_back({std::move(items), std::move(source)});
    lock.unlock();
    queueChanged_.notify_all();
}

void HistoryStore::WaitForQueuedWrites() {
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

OpenResult HistoryStore::Open(const std::string& folder) {
    Close();
    std::scoped_lock lock(writeMutex_, readMutex_);
    folder_ = folder;
    path_ = folder + "/" + kFileName;
    OpenResult result;
    const std::string off = "，本次运行不保存申请记录。";
    if (!MakeFolders(folder)) {
        result.message = "无法创建申请记录的文件夹 " + folder + off;
        return result;
    }
    failedWrites_ = 0;
    unrecordedApplications_ = 0;
    Attempt attempt = TryOpen();
    if (attempt == Attempt::kDamaged) {
        CloseConnections();
        const std::string aside = AsideName(path_, Now());
        if (std::rename(path_.c_str(), aside.c_str()) != 0) {
            result.message = "申请记录文件 " + path_ + " 已损坏，且无法移开" + off;
            return result;
        }
        // A journal belongs to the file it was written for.
        std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
        unlink((path_ + "-shm").c_str());
        attempt = TryOpen();
        if (attempt == Attempt::kOk) {
            result.status = OpenStatus::kReplacedDamaged;
            result.movedTo = aside;
            result.message = "申请记录文件已损坏，已移至 " + aside + "，并新建了申请记录文件。";
            enabled_ = true;
            StartThread();
            return result;
        }
    }
    switch (attempt) {
    case Attempt::kOk:
        result.status = OpenStatus::kOpen;
        enabled_ = true;
        break;
    case Attempt::kNewer:
        result.status = OpenStatus::kNewerVersion;
        result.message = "申请记录文件 " + path_ + " 由更新版本的程序写成，未作改动" + off;
        break;
    case Attempt::kLink:
        result.status = OpenStatus::kNotOwnFile;
        result.message = "申请记录文件 " + path_ + " 是一个符号链接，未作改动" + off;
        break;
    case Attempt::kNotWritable:
        result.status = OpenStatus::kNotOwnFile;
        result.message =
            "申请记录文件 " + path_ + " 属于其他用户或不可写入（可能是用 sudo 运行时留下的），未作改动" + off;
        break;
    case Attempt::kDamaged:
    case Attempt::kUnavailable:
        result.status = OpenStatus::kUnavailable;
        result.message = "无法打开申请记录文件 " + path_ + off;
        break;
    }
    if (enabled_) {
        StartThread();
    } else {
        CloseConnections();
    }
    return result;
}

namespace {

// Held while a store sets the file up (creates it, switches it to WAL, steps its schema): two
// first starts at once, in two processes or two threads, take turns instead of meeting SQLite's
// lock on a file that is not in WAL mode yet. A lock on the folder, not the file: closing a
// descriptor of the file would drop SQLite's own locks on it. Bounded, as every wait here.
class SetUpTurn {
public:
    explicit SetUpTurn(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~SetUpTurn() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SetUpTurn(const SetUpTurn&) = delete;
    SetUpTurn& operator=(const SetUpTurn&) = delete;

private:
    int fd_;
};

} // namespace

HistoryStore::Attempt HistoryStore::TryOpen() {
    const SetUpTurn turn(folder_);
    // Created here when missing; when another process created it first, that file is used.
    for (int tries = 0;; ++tries) {
        struct stat st {};
        if (lstat(path_.c_str(), &st) == 0) {
            // Someone else's file (one a run under sudo left, say) or a link to one is not ours to
            // open, let alone to move aside.
            if (S_ISLNK(st.st_mode)) {
                return Attempt::kLink;
            }
            if (S_ISREG(st.st_mode) && (st.st_uid != geteuid() || access(path_.c_str(), R_OK | W_OK) != 0)) {
                return Attempt::kNotWritable;
            }
            if (!S_ISREG(st.st_mode)) {
                return access(folder_.c_str(), W_OK | X_OK) == 0 ? Attempt::kDamaged : Attempt::kUnavailable;
            }
            break;
        }
        if (errno != ENOENT || tries > 0) {
            return Attempt::kUnavailable;
        }
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST) {
            return Attempt::kUnavailable;
        }
    }

    const auto failed = [this](Connection& db) {
        {
            std::lock_guard lock(errorMutex_);
            lastError_ = db.ErrorMessage();
        }
        return db.Damaged() ? Attempt::kDamaged : Attempt::kUnavailable;
    };
    if (!writer_.Open(path_)) {
        return failed(writer_);
    }
    sqlite3_busy_timeout(writer_.Handle(), 5000);
    // The version is read before anything could write to the file.
    int version = 0;
    if (!writer_.QueryInt("PRAGMA user_version", version)) {
        return failed(writer_);
    }
    if (version > kVersion) {
        writer_.Close();
        return Attempt::kNewer;
    }
    std::string check;
    if (!writer_.QueryText("PRAGMA quick_check", check)) {
        return failed(writer_);
    }
    if (check != "ok") {
        return Attempt::kDamaged;
    }
    std::string mode;
    if (!writer_.QueryText("PRAGMA journal_mode = WAL", mode)) {
        return failed(writer_);
    }
    if (mode != "wal") {
        return Attempt::kUnavailable;
    }
    // In WAL mode NORMAL keeps every committed transaction through a killed process; only a power
    // loss can take the last ones back.
    if (!writer_.Exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON") || !Migrate(writer_)) {
        return failed(writer_);
    }
    if (!reader_.Open(path_)) {
        return failed(reader_);
    }
    sqlite3_busy_timeout(reader_.Handle(), 5000);
    if (!reader_.Exec("PRAGMA query_only = ON")) {
        return failed(reader_);
    }
    // A connection learns that the file is in WAL mode when it first reads it; until then it
    // would not copy the log.
    if (!checkpointer_.Open(path_) || !checkpointer_.QueryText("PRAGMA journal_mode = WAL", mode)) {
        return failed(checkpointer_);
    }
    if (!LoadApplied()) {
        return failed(reader_);
    }
    return Attempt::kOk;
}

bool HistoryStore::WriteFailed(Connection& db, bool application) {
    Fail(db);
    ++failedWrites_;
    const int unrecorded = application ? ++unrecordedApplications_ : unrecordedApplications_.load();
    std::lock_guard lock(handlerMutex_);
    if (writeFailed_) {
        writeFailed_(unrecorded);
    }
    return false;
}

void HistoryStore::SetWriteFailedHandler(std::function<void(int)> handler) {
    std::lock_guard lock(handlerMutex_);
    writeFailed_ = std::move(handler);
}

bool HistoryStore::Fail(Connection& db) {
    std::lock_guard lock(errorMutex_);
    lastError_ = db.ErrorMessage();
    return false;
}

std::string HistoryStore::LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

bool HistoryStore::LoadApplied() {
    {
        std::lock_guard lock(appliedMutex_);
        applied_.clear();
        appliedUpTo_ = 0;
    }
    // Open holds the reader's lock already.
    return CatchUpApplied();
}

bool HistoryStore::CatchUpApplied() {
    // Another process (the unattended run beside the window) may have added applications since:
    // those after the last one seen are read, a seek on the key that finds nothing most times.
    static const std::string sql = "SELECT " + S(kApplicationId) + ", " + kItemId + " FROM " + kApplications +
                                   " WHERE " + kApplicationId + " > ? ORDER BY " + kApplicationId;
    std::lock_guard lock(appliedMutex_);
    Statement st(reader_, sql, true);
    st.Bind(1, appliedUpTo_);
    while (st.Step()) {
        appliedUpTo_ = st.Int(0);
        applied_.insert(IdHash(st.Text(1)));
    }
    return !st.Failed();
}

void HistoryStore::NoteApplied(std::string_view dbId) {
    std::lock_guard lock(appliedMutex_);
    applied_.insert(IdHash(dbId));
}

std::vector<std::string> HistoryStore::OnlyApplied(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    {
        std::lock_guard lock(readMutex_);
        if (!CatchUpApplied()) {
            Fail(reader_);
        }
    }
    std::lock_guard lock(appliedMutex_);
    for (const auto& id : Distinct(ids)) {
        if (applied_.count(IdHash(ToDb(id))) != 0) {
            out.push_back(id);
        }
    }
    return out;
}

bool HistoryStore::RecordItems(const std::vector<ItemRecord>& items, const ItemSource& source) {
    if (!Enabled()) {
        return false;
    }
    static const std::string sql =
        "INSERT INTO " + S(kItems) + " (" + kItemId + ", " + kTitle + ", " + kPrice + ", " + kUnits + ", " +
        kApplicants + ", " + kItemUrl + ", " + kPictureUrl + ", " + kFirstSeen + ", " + kLastSeen + ", " + kCategoryId +
        ", " + kKeyword + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10) ON CONFLICT(" + kItemId +
        ") DO UPDATE SET " + kTitle + " = excluded." + kTitle + ", " + kPrice + " = excluded." + kPrice + ", " +
        kUnits + " = excluded." + kUnits + ", " + kApplicants + " = excluded." + kApplicants + ", " + kItemUrl +
        " = excluded." + kItemUrl + ", " + kPictureUrl + " = excluded." + kPictureUrl + ", " + kLastSeen +
        " = excluded." + kLastSeen + ", " + kCategoryId + " = excluded." + kCategoryId + ", " + kKeyword +
        " = excluded." + kKeyword;
    const std::int64_t now = Now();
    const std::string category = ToDb(source.categoryId);
    const std::string keyword = ToDb(source.keyword);
    std::lock_guard lock(writeMutex_);
    if (!RunKept(writer_, "BEGIN IMMEDIATE")) {
        return WriteFailed(writer_, false);
    }
    {
        Statement st(writer_, sql, true);
        for (const auto& item : items) {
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
                WriteFailed(writer_, false);
                writer_.Exec("ROLLBACK");
                return false;
            }
        }
    }
    if (!RunKept(writer_, "COMMIT")) {
        WriteFailed(writer_, false);
        writer_.Exec("ROLLBACK");
        return false;
    }
    return true;
}

std::int64_t HistoryStore::BeginRun(const RunStart& start) {
    if (!Enabled()) {
        return 0;
    }
    static const std::string sql =
        "INSERT INTO " + S(kRuns) + " (" + kStarted + ", " + kRunKind + ", " + kRunCollected + ") VALUES (?, ?, ?)";
    std::lock_guard lock(writeMutex_);
    Statement st(writer_, sql, true);
    st.Bind(1, Now());
    st.Bind(2, std::string_view(RunKindName(start.kind)));
    start.collected >= 0 ? st.Bind(3, std::int64_t{start.collected}) : st.BindNull(3);
    if (!st.Run()) {
        WriteFailed(writer_, false);
        return 0;
    }
    return sqlite3_last_insert_rowid(writer_.Handle());
}

bool HistoryStore::RecordApplication(std::int64_t run, const ApplicationRecord& application) {
    if (!Enabled() || application.itemId.empty()) {
        return false;
    }
    static const std::string itemSql = "INSERT INTO " + S(kItems) + " (" + kItemId + ", " + kTitle + ", " + kFirstSeen +
                                       ", " + kLastSeen + ") VALUES (?1, ?2, ?3, ?3) ON CONFLICT(" + kItemId +
                                       ") DO NOTHING";
    static const std::string sql = "INSERT INTO " + S(kApplications) + " (" + kItemId + ", " + kRunId + ", " + kTime +
                                   ", " + kPath + ", " + kOutcome + ", " + kMessage + ") VALUES (?, ?, ?, ?, ?, ?)";
    const std::int64_t now = Now();
    const std::string id = ToDb(application.itemId);
    std::lock_guard lock(writeMutex_);
    if (!RunKept(writer_, "BEGIN IMMEDIATE")) {
        return WriteFailed(writer_, true);
    }
    bool ok = false;
    {
        Statement item(writer_, itemSql, true);
        item.Bind(1, id);
        item.Bind(2, ToDb(application.title));
        item.Bind(3, now);
        Statement st(writer_, sql, true);
        st.Bind(1, id);
        run > 0 ? st.Bind(2, run) : st.BindNull(2);
        st.Bind(3, now);
        st.Bind(4, std::string_view(PathName(application.path)));
        application.outcome.empty() ? st.BindNull(5) : st.Bind(5, ToDb(application.outcome));
        st.Bind(6, ToDb(application.message));
        ok = item.Run() && st.Run() && RunKept(writer_, "COMMIT");
    }
    if (!ok) {
        WriteFailed(writer_, true);
        writer_.Exec("ROLLBACK");
        return false;
    }
    NoteApplied(id);
    return true;
}

bool HistoryStore::EndRun(std::int64_t run, int rowsApplied, RunEnding ending) {
    if (!Enabled() || run <= 0) {
        return false;
    }
    static const std::string sql = "UPDATE " + S(kRuns) + " SET " + kEnded + " = ?, " + kRowsApplied + " = ?, " +
                                   kEnding + " = ? WHERE " + kRunId + " = ?";
    std::lock_guard lock(writeMutex_);
    Statement st(writer_, sql, true);
    st.Bind(1, Now());
    st.Bind(2, std::int64_t{rowsApplied});
    st.Bind(3, std::string_view(RunEndingName(ending)));
    st.Bind(4, run);
    if (!st.Run()) {
        return WriteFailed(writer_, false);
    }
    return sqlite3_changes(writer_.Handle()) == 1;
}

std::int64_t HistoryStore::BeginAutoRun() {
    if (!Enabled()) {
        return 0;
    }
    static const std::string sql = "INSERT INTO " + S(kAutoRuns) + " (" + kStarted + ") VALUES (?)";
    std::lock_guard lock(writeMutex_);
    Statement st(writer_, sql, true);
    st.Bind(1, Now());
    if (!st.Run()) {
        Fail(writer_);
        return 0;
    }
    return sqlite3_last_insert_rowid(writer_.Handle());
}

bool HistoryStore::EndAutoRun(std::int64_t autoRun, const AutoRunEnd& end) {
    if (!Enabled() || autoRun <= 0) {
        return false;
    }
    static const std::string sql = "UPDATE " + S(kAutoRuns) + " SET " + kEnded + " = ?, " + kCollected + " = ?, " +
                                   kRunId + " = ?, " + kExitCode + " = ?, " + kSummary + " = ? WHERE " + kAutoRunId +
                                   " = ?";
    std::lock_guard lock(writeMutex_);
    Statement st(writer_, sql, true);
    st.Bind(1, Now());
    st.Bind(2, std::int64_t{end.collected});
    end.applyRun > 0 ? st.Bind(3, end.applyRun) : st.BindNull(3);
    st.Bind(4, std::int64_t{end.exitCode});
    st.Bind(5, ToDb(end.summary));
    st.Bind(6, autoRun);
    if (!st.Run()) {
        return Fail(writer_);
    }
    return sqlite3_changes(writer_.Handle()) == 1;
}

std::int64_t HistoryStore::LatestRunId() {
    if (!Enabled()) {
        return 0;
    }
    static const std::string sql = "SELECT coalesce(max(" + S(kRunId) + "), 0) FROM " + kRuns;
    std::lock_guard lock(readMutex_);
    Statement st(reader_, sql);
    if (!st.Step()) {
        Fail(reader_);
        return 0;
    }
    return st.Int(0);
}

std::vector<AutoRunRecord> HistoryStore::AutoRunsEndedAfter(std::int64_t since, int limit) {
    std::vector<AutoRunRecord> runs;
    if (!Enabled() || limit <= 0) {
        return runs;
    }
    static const std::string sql = "SELECT * FROM (SELECT " + S(kAutoRunId) + ", " + kStarted + ", " + kEnded + ", " +
                                   kCollected + ", " + kRunId + ", " + kExitCode + ", " + kSummary + " FROM " +
                                   kAutoRuns + " WHERE " + kEnded + " > ? ORDER BY " + kEnded + " DESC, " + kAutoRunId +
                                   " DESC LIMIT ?) ORDER BY " + kEnded + ", " + kAutoRunId;
    static const std::string outcomesSql = "SELECT coalesce(" + S(kOutcome) + ", ''), count(*) AS n FROM " +
                                           kApplications + " WHERE " + kRunId + " = ? GROUP BY 1 ORDER BY n DESC, 1";
    std::lock_guard lock(readMutex_);
    std::vector<std::int64_t> applyRuns;
    {
        Statement st(reader_, sql);
        st.Bind(1, since);
        st.Bind(2, std::int64_t{limit});
        while (st.Step()) {
            AutoRunRecord run;
            run.started = st.Int(1);
            run.ended = st.Int(2);
            run.collected = static_cast<int>(st.Int(3));
            applyRuns.push_back(st.Int(4));
            run.exitCode = static_cast<int>(st.Int(5));
            run.summary = FromDb(st.Text(6));
            runs.push_back(std::move(run));
        }
        if (st.Failed()) {
            Fail(reader_);
            return {};
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (applyRuns[i] <= 0) {
            continue;
        }
        Statement st(reader_, outcomesSql);
        st.Bind(1, applyRuns[i]);
        while (st.Step()) {
            const int count = static_cast<int>(st.Int(1));
            runs[i].outcomes.emplace_back(FromDb(st.Text(0)), count);
            runs[i].applied += count;
        }
        if (st.Failed()) {
            Fail(reader_);
        }
    }
    return runs;
}

std::unordered_map<std::string, LastApplication> HistoryStore::LastApplications(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, LastApplication> out;
    if (!Enabled()) {
        return out;
    }
    const std::vector<std::string> wanted = OnlyApplied(ids);
    if (wanted.empty()) {
        return out;
    }
    static const std::string sql = "SELECT " + S(kOutcome) + ", " + kTime + " FROM " + kApplications + " WHERE " +
                                   kItemId + " = ? ORDER BY " + kApplicationId + " DESC LIMIT 1";
    std::lock_guard lock(readMutex_);
    // One read transaction for the page's few items, each a seek on the item index.
    if (!RunKept(reader_, "BEGIN")) {
        Fail(reader_);
        return out;
    }
    {
        Statement st(reader_, sql, true);
        for (const auto& id : wanted) {
            st.Bind(1, ToDb(id));
            if (st.Step()) {
                out[id] = LastApplication{st.Int(1), FromDb(st.Text(0))};
            }
            if (st.Failed()) {
                Fail(reader_);
                break;
            }
            st.Reset();
        }
    }
    RunKept(reader_, "COMMIT");
    return out;
}

std::unordered_set<std::string> HistoryStore::EverAccepted(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> out;
    if (!Enabled()) {
        return out;
    }
    const std::vector<std::string> wanted = OnlyApplied(ids);
    const std::string success = ToDb("申请成功");
    const std::string duplicate = ToDb("重复申请");
    std::lock_guard lock(readMutex_);
    ForEachSlice(wanted, [&](std::size_t start, std::size_t end, const std::string& marks) {
        Statement st(reader_, "SELECT DISTINCT " + S(kItemId) + " FROM " + kApplications + " WHERE " + kItemId +
                                  " IN (" + marks + ") AND " + kOutcome + " IN (?, ?)");
        int index = 1;
        for (std::size_t i = start; i < end; ++i) {
            st.Bind(index++, ToDb(wanted[i]));
        }
        st.Bind(index++, success);
        st.Bind(index, duplicate);
        while (st.Step()) {
            out.insert(FromDb(st.Text(0)));
        }
        return st.Failed() ? Fail(reader_) : true;
    });
    return out;
}

int HistoryStore::CountApplications(const ApplicationFilter& filter) {
    if (!Enabled()) {
        return 0;
    }
    std::string where;
    std::vector<Binding> bindings;
    const bool join = FilterClause(filter, where, bindings);
    std::string sql = "SELECT count(*) FROM " + S(kApplications) + " a";
    if (join) {
        sql += " JOIN " + S(kItems) + " i ON i." + kItemId + " = a." + kItemId;
    }
    sql += where;
    std::lock_guard lock(readMutex_);
    Statement st(reader_, sql);
    BindAll(st, bindings);
    if (!st.Step()) {
        Fail(reader_);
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
    bindings.emplace_back(std::int64_t{std::max(offset, 0)});
    std::lock_guard lock(readMutex_);
    Statement st(reader_, sql);
    BindAll(st, bindings);
    while (st.Step()) {
        rows.push_back(RowOf(st));
    }
    if (st.Failed()) {
        Fail(reader_);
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
    std::lock_guard lock(readMutex_);
    if (!RunKept(reader_, "BEGIN")) {
        Fail(reader_);
        return rows;
    }
    {
        Statement st(reader_, runsSql);
        st.Bind(1, from);
        st.Bind(2, to);
        st.Bind(3, std::int64_t{limit});
        while (st.Step()) {
            RunRow row;
            row.id = st.Int(0);
            row.started = st.Int(1);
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
            Fail(reader_);
        }
    }
    {
        Statement st(reader_, countsSql, true);
        for (RunRow& row : rows) {
            st.Bind(1, row.started);
            st.Bind(2, row.ended > 0 ? row.ended : std::numeric_limits<std::int64_t>::max());
            st.Bind(3, row.id);
            while (st.Step()) {
                row.outcomes.emplace_back(FromDb(st.Text(0)), static_cast<int>(st.Int(1)));
            }
            if (st.Failed()) {
                Fail(reader_);
                break;
            }
            st.Reset();
        }
    }
    RunKept(reader_, "COMMIT");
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
    std::lock_guard lock(readMutex_);
    Statement st(reader_, sql, true);
    if (!st.Step()) {
        Fail(reader_);
        return {};
    }
    return std::to_string(st.Int(0)) + "/" + std::to_string(st.Int(1)) + "/" + std::to_string(st.Int(2));
}

bool HistoryStore::EachApplication(const ApplicationFilter& filter, const ApplicationSort& sort,
                                   const std::function<bool(const ApplicationRow&)>& each) {
    if (!Enabled()) {
        return false;
    }
    Connection db;
    if (!db.Open(path_) || !db.Exec("PRAGMA query_only = ON")) {
        return Fail(db);
    }
    sqlite3_busy_timeout(db.Handle(), 5000);
    std::vector<Binding> bindings;
    const std::string sql = ApplicationsSql(filter, sort, bindings);
    // One statement is one read transaction: what it reads is the file as it was at its first step.
    Statement st(db, sql);
    BindAll(st, bindings);
    while (st.Step()) {
        if (!each(RowOf(st))) {
            return true;
        }
    }
    return st.Failed() ? Fail(db) : true;
}

std::vector<DayCount> HistoryStore::ApplicationsPerDay(int days) {
    std::vector<DayCount> out;
    if (!Enabled() || days <= 0) {
        return out;
    }
    // The local day boundaries are worked out here, so the query scans the time index once per
    // day instead of converting every row's time to local time.
    const std::int64_t now = Now();
    std::string daysSql = "WITH days(day, start, stop) AS (VALUES ";
    std::vector<Binding> bindings;
    for (int back = days - 1; back >= 0; --back) {
        const std::int64_t start = LocalMidnight(now, back);
        const std::time_t t = static_cast<std::time_t>(start);
        std::tm local{};
        localtime_r(&t, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
        daysSql += back == days - 1 ? "(?, ?, ?)" : ", (?, ?, ?)";
        bindings.emplace_back(std::string(day));
        bindings.emplace_back(start);
        bindings.emplace_back(LocalMidnight(now, back - 1));
    }
    daysSql += ") SELECT days.day, coalesce(a." + S(kOutcome) + ", ''), count(*) FROM days JOIN " + kApplications +
               " a ON a." + kTime + " >= days.start AND a." + kTime + " < days.stop GROUP BY days.day, 2 ORDER BY " +
               "days.day, 2";
    std::lock_guard lock(readMutex_);
    Statement st(reader_, daysSql);
    BindAll(st, bindings);
    while (st.Step()) {
        out.push_back(DayCount{st.Text(0), FromDb(st.Text(1)), static_cast<int>(st.Int(2))});
    }
    if (st.Failed()) {
        Fail(reader_);
    }
    return out;
}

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
    const std::string limitOutcome = ToDb("达到上限");
    std::vector<int> counts;
    std::lock_guard lock(readMutex_);
    std::vector<std::int64_t> dayStarts;
    {
        Statement limits(reader_, limitsSql);
        limits.Bind(1, limitOutcome);
        limits.Bind(2, std::string_view(RunEndingName(RunEnding::kDailyLimit)));
        while (limits.Step()) {
            if (!limits.IsNull(0)) {
                dayStarts.push_back(LocalMidnight(limits.Int(0), 0));
            }
        }
        if (limits.Failed()) {
            Fail(reader_);
            return std::nullopt;
        }
    }
    // Most recent first, each day once.
    std::sort(dayStarts.begin(), dayStarts.end(), std::greater<>());
    dayStarts.erase(std::unique(dayStarts.begin(), dayStarts.end()), dayStarts.end());
    for (const std::int64_t start : dayStarts) {
        if (static_cast<int>(counts.size()) == days) {
            break;
        }
        const std::int64_t stop = LocalMidnight(start, -1);
        Statement first(reader_, firstSql);
        first.Bind(1, start);
        first.Bind(2, stop);
        first.Bind(3, limitOutcome);
        if (!first.Step()) {
            Fail(reader_);
            return std::nullopt;
        }
        if (first.IsNull(0)) {
            continue;
        }
        const std::int64_t firstId = first.Int(0);
        Statement before(reader_, beforeSql);
        before.Bind(1, start);
        before.Bind(2, stop);
        before.Bind(3, firstId);
        if (!before.Step()) {
            Fail(reader_);
            return std::nullopt;
        }
        const std::int64_t sent = before.Int(0);
        if (sent > 0) {
            counts.push_back(static_cast<int>(std::min<std::int64_t>(sent, std::numeric_limits<int>::max())));
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    std::sort(counts.begin(), counts.end());
    return LearnedLimit{counts[(counts.size() - 1) / 2], static_cast<int>(counts.size())};
}

} // namespace history
