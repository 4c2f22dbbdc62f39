#pragma once

// SIGTERM and SIGINT for the unattended run: waited for on a thread of their own, each calls the
// stop; every other thread has them blocked, so neither ends the program before the run has
// recorded its end. Only the owner ends the waiting thread: a SIGUSR2 sent by anyone else is
// passed over.

#include <atomic>
#include <functional>
#include <thread>

namespace autorun {

class StopSignals {
public:
    // Blocks the signals in the calling thread and starts waiting for them.
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocked before any thread starts, so that every thread inherits the mask.
    static void BlockEarly();

private:
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace autorun
