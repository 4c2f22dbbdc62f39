#include "apply/ApplyLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace apply {
namespace {

constexpr std::chrono::milliseconds kPoll{200};

// Makes the folder of `path` and its missing parents, private to the user.
void MakeFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    const std::string folder = path.substr(0, slash);
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (at == std::string::npos) {
            return;
        }
    }
}

int OpenFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT) {
        MakeFolder(path);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

FileLock::~FileLock() {
    // Closing the last descriptor of the open file lets go of the lock.
    ::close(fd_);
}

std::unique_ptr<FileLock> FileLock::TryTake(const std::string& path, bool* busy) {
    if (busy != nullptr) {
        *busy = false;
    }
    const int fd = OpenFile(path);
    if (fd < 0) {
        return nullptr;
    }
    const int got = TryFlock(fd, LOCK_EX);
    if (got == 1) {
        return std::unique_ptr<FileLock>(new FileLock(fd));
    }
    if (busy != nullptr) {
        *busy = got == 0;
    }
    ::close(fd);
    return nullptr;
}

std::unique_ptr<FileLock> FileLock::Take(const std::string& path, std::chrono::milliseconds wait,
                                         const std::function<bool(std::chrono::milliseconds)>& pause, bool* busy) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        bool held = false;
        auto lock = TryTake(path, &held);
        if (busy != nullptr) {
            *busy = held;
        }
        if (lock || !held) {
            return lock;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return nullptr;
        }
        const auto step = std::min(left, kPoll);
        if (pause) {
            if (pause(step)) {
                return nullptr;
            }
        } else {
            std::this_thread::sleep_for(step);
        }
    }
}

bool FileLock::HeldElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // A shared try: it never stands in the way of a holder's exclusive one for longer than this call.
    const bool held = TryFlock(fd, LOCK_SH) == 0;
    ::close(fd);
    return held;
}

} // namespace apply
