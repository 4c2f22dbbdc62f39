#include "support/OddFiles.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

std::string LinkTarget(const std::string& path) {
    return path + ".target";
}

bool MakeOddFile(OddFile kind, const std::string& path, std::string* why) {
    switch (kind) {
    case OddFile::kLink:
        return ::symlink(LinkTarget(path).c_str(), path.c_str()) == 0;
    case OddFile::kFifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case OddFile::kFolder:
        return ::mkdir(path.c_str(), 0700) == 0;
    case OddFile::kOtherOwner:
        if (::geteuid() != 0) {
            *why = "only root can give a file to another user";
            return false;
        }
        std::ofstream(path) << "1\n";
        // nobody:nogroup, readable and writable by all, so that only its owner tells it apart.
        return ::chown(path.c_str(), 65534, 65534) == 0 && ::chmod(path.c_str(), 0666) == 0;
    }
    return false;
}

bool ReturnsAtOnce(const std::string& path, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        return true;
    }
    // Both ends opened and closed again: an open waiting for a reader or for a writer goes on, and
    // then reads the end of the data or fails to write (EPIPE, the signal ignored).
    ::signal(SIGPIPE, SIG_IGN);
    const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (other >= 0) {
        ::close(other);
    }
    done.wait();
    return false;
}

} // namespace testing_support
