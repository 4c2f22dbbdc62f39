#pragma once

// One applier per account: every apply run of the user's processes, the window's and the
// unattended one's, holds an advisory lock on one file in the user's private data folder. The
// kernel lets go of it when its holder ends in any way, a crash included, so nothing goes stale.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace apply {

// The file beside the history: shared by every process of the user.
inline constexpr const char* kApplyLockName = "apply.lock";
// Held by an unattended run from its start to its end, so that a window can tell one is going on.
inline constexpr const char* kAutoRunLockName = "auto-run.lock";

// An exclusive lock on a file; held while the object lives.
class FileLock {
public:
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Without waiting: the lock, or null when another holder has it or the file cannot be used
    // (`busy`, when given, tells the two apart). The folder is made (0700) when missing.
    static std::unique_ptr<FileLock> TryTake(const std::string& path, bool* busy = nullptr);

    // Tries again and again until the lock is had, `wait` has passed or `stop` says so; null then,
    // with `busy` as for TryTake. `pause` waits between tries (for up to the time it is given) and
    // says whether to stop; without it the calling thread sleeps.
    static std::unique_ptr<FileLock> Take(const std::string& path, std::chrono::milliseconds wait,
                                          const std::function<bool(std::chrono::milliseconds)>& pause,
                                          bool* busy = nullptr);

    // Whether another holder has it now (the file is read, nothing is kept).
    static bool HeldElsewhere(const std::string& path);

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace apply
