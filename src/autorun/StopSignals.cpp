#include "autorun/StopSignals.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace autorun {
namespace {

sigset_t Set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR2); // ends the waiting thread, when its owner sends it
    return set;
}

// This user's folder, where nobody else may add, remove or replace a file.
bool OwnPrivateFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates the folder and any missing folder above it, mode 0700.
void MakeFolders(const std::string& folder) {
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            mkdir(folder.substr(0, pos).c_str(), 0700);
        }
    }
}

} // namespace

StopSignals::StopSignals(std::function<void()> stop) {
    sigset_t set = Set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set, stop = std::move(stop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) {
                return;
            }
            if (signal == SIGUSR2) {
                if (ending_.load()) {
                    return;
                }
                continue;
            }
            stop();
        }
    });
}

StopSignals::~StopSignals() {
    ending_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

void StopSignals::BlockEarly() {
    sigset_t set = Set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string PrivateFolder(const std::vector<std::string>& candidates) {
    for (const std::string& folder : candidates) {
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        MakeFolders(folder);
        if (OwnPrivateFolder(folder)) {
            return folder;
        }
    }
    return {};
}

} // namespace autorun
