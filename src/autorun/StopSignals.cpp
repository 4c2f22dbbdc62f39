/*
 * Turns SIGTERM and SIGINT into calls of a stop function by waiting for them with sigwait on a
 * thread of its own, while they stay blocked elsewhere. SIGUSR2 is in the same set so the
 * destructor can wake that thread.
 */
#include "autorun/StopSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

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

} // namespace

StopSignals::StopSignals(std::function<void()> stop) {
    sigset_t set = Set();
    // The signals are blocked before the thread starts, so it inherits the mask; sigwait needs
    // them blocked.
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
    // ending_ is set before the wake-up signal is sent, so the waiting thread returns instead of
    // passing the signal over.
    ending_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

void StopSignals::BlockEarly() {
    sigset_t set = Set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace autorun
