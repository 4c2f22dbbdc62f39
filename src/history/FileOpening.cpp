// Finding and opening the file safely: the folder made when missing, a link or someone else's
// file left alone, a damaged file moved aside, a newer one left untouched, and two first starts
// taking turns at setting it up.

#include "history/HistoryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "history/LocalDays.h"
#include "history/Schema.h"
#include "history/StoreCore.h"

namespace history {

namespace {

using namespace schema;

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
    const std::string base = path + ".damaged-" + LocalDate(now);
    std::string name = base;
    for (int n = 2; Exists(name) || Exists(name + "-wal"); ++n) {
        name = base + "." + std::to_string(n);
    }
    return name;
}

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

enum class Attempt { kOk, kDamaged, kNewer, kUnavailable, kLink, kNotWritable };

// Opens the file's three connections, creating the file and stepping its schema first when needed.
Attempt TryOpen(StoreCore& core) {
    const SetUpTurn turn(core.folder);
    // Created here when missing; when another process created it first, that file is used.
    for (int tries = 0;; ++tries) {
        struct stat st {};
        if (lstat(core.path.c_str(), &st) == 0) {
            // Someone else's file (one a run under sudo left, say) or a link to one is not ours to
            // open, let alone to move aside.
            if (S_ISLNK(st.st_mode)) {
                return Attempt::kLink;
            }
            if (S_ISREG(st.st_mode) && (st.st_uid != geteuid() || access(core.path.c_str(), R_OK | W_OK) != 0)) {
                return Attempt::kNotWritable;
            }
            if (!S_ISREG(st.st_mode)) {
                return access(core.folder.c_str(), W_OK | X_OK) == 0 ? Attempt::kDamaged : Attempt::kUnavailable;
            }
            break;
        }
        if (errno != ENOENT || tries > 0) {
            return Attempt::kUnavailable;
        }
        const int fd = ::open(core.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST) {
            return Attempt::kUnavailable;
        }
    }

    const auto failed = [&core](Connection& db) {
        core.Fail(db);
        return db.Damaged() ? Attempt::kDamaged : Attempt::kUnavailable;
    };
    if (!core.writer.Open(core.path)) {
        return failed(core.writer);
    }
    sqlite3_busy_timeout(core.writer.Handle(), 5000);
    // The version is read before anything could write to the file.
    int version = 0;
    if (!core.writer.QueryInt("PRAGMA user_version", version)) {
        return failed(core.writer);
    }
    if (version > kVersion) {
        core.writer.Close();
        return Attempt::kNewer;
    }
    std::string check;
    if (!core.writer.QueryText("PRAGMA quick_check", check)) {
        return failed(core.writer);
    }
    if (check != "ok") {
        return Attempt::kDamaged;
    }
    std::string mode;
    if (!core.writer.QueryText("PRAGMA journal_mode = WAL", mode)) {
        return failed(core.writer);
    }
    if (mode != "wal") {
        return Attempt::kUnavailable;
    }
    // In WAL mode NORMAL keeps every committed transaction through a killed process; only a power
    // loss can take the last ones back.
    if (!core.writer.Exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON") || !Migrate(core.writer)) {
        return failed(core.writer);
    }
    if (!core.reader.Open(core.path)) {
        return failed(core.reader);
    }
    sqlite3_busy_timeout(core.reader.Handle(), 5000);
    if (!core.reader.Exec("PRAGMA query_only = ON")) {
        return failed(core.reader);
    }
    // A connection learns that the file is in WAL mode when it first reads it; until then it
    // would not copy the log.
    if (!core.checkpointer.Open(core.path) || !core.checkpointer.QueryText("PRAGMA journal_mode = WAL", mode)) {
        return failed(core.checkpointer);
    }
    if (!core.applied.Load(core.reader)) {
        return failed(core.reader);
    }
    return Attempt::kOk;
}

} // namespace

OpenResult HistoryStore::Open(const std::string& folder) {
    StoreCore& core = *core_;
    Close();
    std::scoped_lock lock(core.writeMutex, core.readMutex);
    core.folder = folder;
    core.path = folder + "/" + kFileName;
    core.readOnly = false;
    core.immutable = false;
    OpenResult result;
    const auto writePage = [this](const std::vector<ItemRecord>& items, const ItemSource& source) {
        RecordItems(items, source);
    };
    const std::string off = "，本次运行不保存申请记录。";
    if (!MakeFolders(folder)) {
        result.message = "无法创建申请记录的文件夹 " + folder + off;
        return result;
    }
    core.failedWrites = 0;
    core.unrecordedApplications = 0;
    Attempt attempt = TryOpen(core);
    if (attempt == Attempt::kDamaged) {
        core.CloseConnections();
        const std::string aside = AsideName(core.path, core.Now());
        if (std::rename(core.path.c_str(), aside.c_str()) != 0) {
            result.message = "申请记录文件 " + core.path + " 已损坏，且无法移开" + off;
            return result;
        }
        // A journal belongs to the file it was written for.
        std::rename((core.path + "-wal").c_str(), (aside + "-wal").c_str());
        unlink((core.path + "-shm").c_str());
        attempt = TryOpen(core);
        if (attempt == Attempt::kOk) {
            result.status = OpenStatus::kReplacedDamaged;
            result.movedTo = aside;
            result.message = "申请记录文件已损坏，已移至 " + aside + "，并新建了申请记录文件。";
            core.enabled = true;
            core.thread.Start(core.writer, core.checkpointer, writePage);
            return result;
        }
    }
    switch (attempt) {
    case Attempt::kOk:
        result.status = OpenStatus::kOpen;
        core.enabled = true;
        break;
    case Attempt::kNewer:
        result.status = OpenStatus::kNewerVersion;
        result.message = "申请记录文件 " + core.path + " 由更新版本的程序写成，未作改动" + off;
        break;
    case Attempt::kLink:
        result.status = OpenStatus::kNotOwnFile;
        result.message = "申请记录文件 " + core.path + " 是一个符号链接，未作改动" + off;
        break;
    case Attempt::kNotWritable:
        result.status = OpenStatus::kNotOwnFile;
        result.message =
            "申请记录文件 " + core.path + " 属于其他用户或不可写入（可能是用 sudo 运行时留下的），未作改动" + off;
        break;
    case Attempt::kDamaged:
    case Attempt::kUnavailable:
        result.status = OpenStatus::kUnavailable;
        result.message = "无法打开申请记录文件 " + core.path + off;
        break;
    }
    if (core.enabled) {
        core.thread.Start(core.writer, core.checkpointer, writePage);
    } else {
        core.CloseConnections();
    }
    return result;
}

OpenResult HistoryStore::OpenToRead(const std::string& folder) {
    StoreCore& core = *core_;
    Close();
    std::scoped_lock lock(core.writeMutex, core.readMutex);
    core.folder = folder;
    core.path = folder + "/" + kFileName;
    core.readOnly = true;
    OpenResult result;
    const auto without = [&](OpenStatus status, const std::string& why) {
        core.CloseConnections();
        result.status = status;
        result.message = "申请记录文件 " + core.path + why + "，未作改动，本次预览不参考申请记录。";
        return result;
    };
    struct stat st {};
    if (lstat(core.path.c_str(), &st) != 0) {
        return without(OpenStatus::kUnavailable, " 无法读取");
    }
    if (S_ISLNK(st.st_mode)) {
        return without(OpenStatus::kNotOwnFile, " 是一个符号链接");
    }
    if (!S_ISREG(st.st_mode) || access(core.path.c_str(), R_OK) != 0) {
        return without(OpenStatus::kUnavailable, " 无法读取");
    }
    // Without a journal every committed write is in the file: it is read as fixed, so that SQLite
    // makes no -wal or -shm of its own. With one (a program has the file open, or one ended
    // without folding it in) the file is read through it; a read-only connection cannot rebuild
    // a missing index of it (-shm) without leaving one behind. A program that opens the file
    // while a preview reads it writes into a journal of its own first; the preview is short.
    const bool journal = Exists(core.path + "-wal");
    if (journal && !Exists(core.path + "-shm")) {
        return without(OpenStatus::kUnavailable, " 的日志尚未并入，无法按原样读取");
    }
    core.immutable = !journal;
    const auto damaged = [&] {
        return without(OpenStatus::kUnavailable, core.reader.Damaged() ? " 已损坏" : " 无法按原样读取");
    };
    int version = 0;
    if (!core.reader.OpenToRead(core.path, core.immutable) || !core.reader.QueryInt("PRAGMA user_version", version)) {
        return damaged();
    }
    sqlite3_busy_timeout(core.reader.Handle(), 5000);
    if (version > kVersion) {
        return without(OpenStatus::kNewerVersion, " 由更新版本的程序写成");
    }
    if (version < kVersion) {
        return without(OpenStatus::kUnavailable, " 是旧版本的格式（正式运行时会更新）");
    }
    std::string check;
    if (!core.reader.QueryText("PRAGMA quick_check", check)) {
        return damaged();
    }
    if (check != "ok") {
        return without(OpenStatus::kUnavailable, " 已损坏");
    }
    if (!core.reader.Exec("PRAGMA query_only = ON") || !core.applied.Load(core.reader)) {
        core.Fail(core.reader);
        return damaged();
    }
    result.status = OpenStatus::kOpen;
    core.enabled = true;
    return result;
}

} // namespace history
