// The unattended run's signals.

#include "autorun/StopSignals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Runs `body` in a child process of its own (signals sent to the process reach no thread of the
// test program); its exit code.
int InChild(int (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(StopSignals, AStraySigusr2LeavesSigtermAndSigintStopping) {
    const int stops = InChild([] {
        static std::atomic<int> count{0};
        autorun::StopSignals signals([] { ++count; });
        kill(getpid(), SIGUSR2);
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 500 && count < 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(getpid(), SIGINT);
        for (int i = 0; i < 500 && count < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return count.load();
    });
    EXPECT_EQ(stops, 2);
}

} // namespace
