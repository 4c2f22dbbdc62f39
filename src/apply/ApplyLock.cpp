/*
 * Opens files that belong to this user and holds exclusive advisory locks on them with flock.
 * OpenOwnFile refuses links, FIFOs, folders and other users' files, and names the reason. TryTake
 * opens the file (making its folder when missing) and tries a non-blocking exclusive lock. Take
 * repeats TryTake every kPoll while another holder has the lock, and stops when the time runs out
 * or the pause says so. HeldElsewhere and Check only look and keep nothing. LockFolder picks where
 * the files live, and a FileLock owns the descriptor whose closing releases the lock.
 */
#include "apply/ApplyLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "text/Encoding.h"

namespace apply {
namespace {

// Between tries Take pauses for this long, or less when the deadline is nearer.
constexpr std::chrono::milliseconds kPoll{200};

// Makes `folder` and its missing parents, private to the user.
void MakeFolders(const std::string& folder) {
    // The search starts at 1 so a leading slash makes no empty part. For "/a/b" the loop makes
    // "/a", then "/a/b". The first failure other than EEXIST ends it silently, and the callers
    // check the result afterwards.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (at == std::string::npos) {
            return;
        }
    }
}

void MakeFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path at the root, such as "/x", or one with no slash makes no folder.
    if (slash != std::string::npos && slash > 0) {
        MakeFolders(path.substr(0, slash));
    }
}

// A folder of this user's own, itself and not a link, whose mode has none of `forbidden`.
bool OwnFolder(const std::string& path, mode_t forbidden) {
    // The check uses lstat, so a link to a folder fails. Relative paths are refused.
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

// As the system makes /run/user/<uid>: nobody but the user may even look in.
bool RuntimeFolder(const std::string& path) {
    // Only the owner's permission bits may be set.
    return OwnFolder(path, S_IRWXG | S_IRWXO | S_ISUID | S_ISGID | S_ISVTX);
}

// Nobody but the user may add, remove or replace a file in it.
bool PrivateFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // An existing folder is kept as it is, so the check below judges its present mode.
    MakeFolders(path);
    // Others may read it but not write to it.
    return OwnFolder(path, S_IWGRP | S_IWOTH);
}

int OpenLockFile(const std::string& path, FileProblem* problem) {
    int fd = OpenOwnFile(path, O_RDWR | O_CREAT, problem);
    // ENOENT under O_CREAT means the folder is missing, so the folder is made and the open is
    // tried once more.
    if (fd < 0 && *problem == FileProblem::kMissing) {
        MakeFolderOf(path);
        fd = OpenOwnFile(path, O_RDWR | O_CREAT, problem);
        if (fd < 0 && *problem == FileProblem::kMissing) {
            // The folder could not be made.
            *problem = FileProblem::kRefused;
        }
    }
    return fd;
}

// 1: locked, 0: another holder has it, -1: the call failed.
int TryFlock(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return 1;
        }
        if (errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

} // namespace

std::string FileProblemText(FileProblem problem) {
    switch (problem) {
    case FileProblem::kNone:
        // No problem gives no text.
        return {};
    case FileProblem::kBusy:
        return "正被另一个进程占用";
    case FileProblem::kMissing:
        return "不存在";
    case FileProblem::kLink:
        return "是一个链接";
    case FileProblem::kFolder:
        return "是一个文件夹";
    case FileProblem::kNotFile:
        return "不是普通文件";
    case FileProblem::kOtherOwner:
        return "属于别的用户";
    case FileProblem::kRefused:
        return "无法打开或创建";
    }
    return {};
}

std::string LockProblemLine(const std::string& path, FileProblem problem) {
    // What to do comes first: a window's title shows its beginning only.
    const std::string where = text::Utf8ToGbk(path);
    // Busy means try later. Missing or refused points at the folder's permissions. Every other
    // problem asks for the file to be deleted.
    switch (problem) {
    case FileProblem::kBusy:
        return "锁文件 " + where + " " + FileProblemText(problem) + "，请稍后再试";
    case FileProblem::kRefused:
    case FileProblem::kMissing:
        return "请检查锁文件 " + where + " 所在文件夹的权限（它" + FileProblemText(problem) + "）";
    default:
        return "请删除锁文件 " + where + "（它" + FileProblemText(problem) + "）";
    }
}

int OpenOwnFile(const std::string& path, int flags, FileProblem* problem) {
    FileProblem ignored = FileProblem::kNone;
    // Callers may pass null, and then the outcome is written to a local instead.
    FileProblem& said = problem != nullptr ? *problem : ignored;
    said = FileProblem::kNone;
    int fd = -1;
    do {
        // An open interrupted by a signal is retried, and any other failure is sorted into a
        // problem below.
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ELOOP) {
            said = FileProblem::kLink;
        } else if (error == EISDIR) {
            said = FileProblem::kFolder;
        } else if (error == ENXIO) {
            // Opened for writing without waiting: a FIFO nobody reads, a socket.
            said = FileProblem::kNotFile;
        } else if (error == ENOENT) {
            said = FileProblem::kMissing;
        } else if ((error == EACCES || error == EPERM) && ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
            said = FileProblem::kOtherOwner;
        } else {
            said = FileProblem::kRefused;
        }
        return -1;
    }
    struct stat st {};
    // The checks use fstat on the opened descriptor, so they judge what was opened, not what the
    // path names later.
    if (::fstat(fd, &st) != 0) {
        said = FileProblem::kRefused;
    } else if (S_ISDIR(st.st_mode)) {
        said = FileProblem::kFolder;
    } else if (!S_ISREG(st.st_mode)) {
        said = FileProblem::kNotFile;
    } else if (st.st_uid != ::geteuid()) {
        said = FileProblem::kOtherOwner;
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

std::string LockFolder(const LockPlaces& places) {
    // A chosen folder rules out the others: if it will not do, the result is empty with no
    // fallback.
    if (!places.chosen.empty()) {
        return PrivateFolder(places.chosen) ? places.chosen : std::string();
    }
    // The runtime folders are only checked, never made.
    for (const std::string* runtime : {&places.runtime, &places.xdgRuntime}) {
        if (RuntimeFolder(*runtime)) {
            return *runtime;
        }
    }
    return PrivateFolder(places.data) ? places.data : std::string();
}

FileLock::~FileLock() {
    // Closing the last descriptor of the open file lets go of the lock.
    ::close(fd_);
}

// A file that cannot be used is returned as its problem, without any lock being tried.
std::unique_ptr<FileLock> FileLock::TryTake(const std::string& path, FileProblem* problem) {
    FileProblem ignored = FileProblem::kNone;
    FileProblem& said = problem != nullptr ? *problem : ignored;
    const int fd = OpenLockFile(path, &said);
    if (fd < 0) {
        return nullptr;
    }
    const int got = TryFlock(fd, LOCK_EX);
    if (got == 1) {
        return std::unique_ptr<FileLock>(new FileLock(fd));
    }
    // 0 means another holder has the lock. -1 means flock itself failed.
    said = got == 0 ? FileProblem::kBusy : FileProblem::kRefused;
    ::close(fd);
    return nullptr;
}

std::unique_ptr<FileLock> FileLock::Take(const std::string& path, std::chrono::milliseconds wait,
                                         const std::function<bool(std::chrono::milliseconds)>& pause,
                                         FileProblem* problem) {
    FileProblem ignored = FileProblem::kNone;
    FileProblem& said = problem != nullptr ? *problem : ignored;
    // The deadline is fixed once. For a wait of 500 ms there are tries at about 0, 200 and 400 ms,
    // a 100 ms pause, a last try at about 500 ms, and then null.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto lock = TryTake(path, &said);
        // Any problem other than kBusy ends the waiting at once.
        if (lock || said != FileProblem::kBusy) {
            return lock;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return nullptr;
        }
        const auto step = std::min(left, kPoll);
        if (pause) {
            // A pause that asks to stop returns null with the problem still kBusy.
            if (pause(step)) {
                return nullptr;
            }
        } else {
            std::this_thread::sleep_for(step);
        }
    }
}

bool FileLock::HeldElsewhere(const std::string& path, FileProblem* problem) {
    FileProblem ignored = FileProblem::kNone;
    FileProblem& said = problem != nullptr ? *problem : ignored;
    // There is no O_CREAT, so a missing file gives kMissing and false.
    const int fd = OpenOwnFile(path, O_RDONLY, &said);
    if (fd < 0) {
        return false;
    }
    // A shared try: it never stands in the way of a holder's exclusive one for longer than this call.
    const int got = TryFlock(fd, LOCK_SH);
    ::close(fd);
    // A free lock clears the problem to kNone.
    said = got == 0 ? FileProblem::kBusy : got == 1 ? FileProblem::kNone : FileProblem::kRefused;
    return got == 0;
}

FileProblem FileLock::Check(const std::string& path) {
    FileProblem problem = FileProblem::kNone;
    // This may create the folder and the file, but no lock is taken.
    const int fd = OpenLockFile(path, &problem);
    if (fd >= 0) {
        ::close(fd);
    }
    return problem;
}

} // namespace apply
