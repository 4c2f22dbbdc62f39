#pragma once

// One applier per account: every apply run of the user's processes, the window's and the
// unattended one's, holds an advisory lock on one file in the user's runtime folder. The kernel
// lets go of it when its holder ends in any way, a crash included, so nothing goes stale. A lock
// that cannot be had for any other reason than another holder is refused, never taken as free.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace apply {

// In the lock folder (LockFolder below): shared by every process of the user.
inline constexpr const char* kApplyLockName = "apply.lock";
// Held by an unattended run from its start to its end, so that a window can tell one is going on.
inline constexpr const char* kAutoRunLockName = "auto-run.lock";

// Why a file of the program's own could not be used.
enum class FileProblem {
    kNone,
    kBusy,       // a lock another holder has
    kMissing,    // nothing there (only where it is not created)
    kLink,       // a symbolic link stands at the path
    kFolder,     // a folder stands there
    kNotFile,    // something else than a regular file: a FIFO, a socket, a device
    kOtherOwner, // a file of another user (left by `sudo`, say)
    kRefused,    // the system would not open or create it (permissions, a read-only disk)
};

// What the problem is, in the user's words (GBK): "是一个链接".
std::string FileProblemText(FileProblem problem);
// One line for the title or the terminal (GBK), what to do first: "请删除锁文件 <path>（它是一个链接）".
std::string LockProblemLine(const std::string& path, FileProblem problem);

// Opens a file of this user's own: never through a link, never waiting on a FIFO, and only a
// regular file owned by the user. `flags` as for open(2) (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
// are added; with O_CREAT the file is made with mode 0600). The descriptor, or -1 with `problem`.
int OpenOwnFile(const std::string& path, int flags, FileProblem* problem);

// Where the lock files may live, in the order they are tried.
struct LockPlaces {
    std::string chosen;     // set for tests: this folder (made 0700 when missing) or none at all
    std::string runtime;    // /run/user/<uid>
    std::string xdgRuntime; // $XDG_RUNTIME_DIR
    std::string data;       // the private data folder, made 0700 when missing
};

// The first place the lock files may live: a runtime folder only when it is the user's own with
// mode 0700 (as the system makes it), itself and not a link; the chosen or the data folder when
// it is the user's own folder that no one else may write to. Empty when none will do.
std::string LockFolder(const LockPlaces& places);

// An exclusive lock on a file; held while the object lives.
class FileLock {
public:
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Without waiting: the lock, or null with `problem` (when given) kBusy when another holder has
    // it, else why the file cannot be used. The folder is made (0700) when missing.
    static std::unique_ptr<FileLock> TryTake(const std::string& path, FileProblem* problem = nullptr);

    // Tries again and again while another holder has it, until the lock is had, `wait` has passed
    // or `stop` says so; null then, with `problem` as for TryTake. `pause` waits between tries (for
    // up to the time it is given) and says whether to stop; without it the calling thread sleeps.
    static std::unique_ptr<FileLock> Take(const std::string& path, std::chrono::milliseconds wait,
                                          const std::function<bool(std::chrono::milliseconds)>& pause,
                                          FileProblem* problem = nullptr);

    // Whether another holder has it now (the file is read, nothing is kept). A file that is missing
    // or cannot be used is nobody's: false, with `problem` saying why.
    static bool HeldElsewhere(const std::string& path, FileProblem* problem = nullptr);

    // Whether the file can serve as a lock, made when missing; nothing is locked.
    static FileProblem Check(const std::string& path);

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace apply
