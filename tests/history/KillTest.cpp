// A program killed right after it showed an outcome keeps that outcome: a child process records
// outcomes and reports each one after the call returns; it is killed with SIGKILL mid-run.

#include "history/HistoryStore.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

using namespace history;

TEST(HistoryKillTest, EveryReportedOutcomeSurvivesSigkill) {
    testing_support::TempFolder folder;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        HistoryStore store;
        if (store.Open(folder.Path()).status != OpenStatus::kOpen) {
            _exit(1);
        }
        const std::int64_t run = store.BeginRun();
        for (int i = 0;; ++i) {
            const char* outcome = i % 3 == 0 ? "申请成功" : i % 3 == 1 ? "申请失败" : "";
            if (!store.RecordApplication(run, {std::to_string(i), "t", ApplyPath::kQuestion, outcome, "m"})) {
                _exit(2);
            }
            // The row shows its outcome only now.
            if (write(fds[1], &i, sizeof i) != sizeof i) {
                _exit(3);
            }
        }
    }
    close(fds[1]);
    constexpr int kShown = 150;
    int last = -1;
    for (int n = 0; n < kShown; ++n) {
        ASSERT_EQ(read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
    ASSERT_EQ(last, kShown - 1);

    HistoryStore store;
    ASSERT_EQ(store.Open(folder.Path()).status, OpenStatus::kOpen);
    std::vector<std::string> ids;
    for (int i = 0; i < kShown; ++i) {
        ids.push_back(std::to_string(i));
    }
    const auto found = store.LastApplications(ids);
    for (int i = 0; i < kShown; ++i) {
        const auto it = found.find(std::to_string(i));
        ASSERT_NE(it, found.end()) << "outcome " << i << " lost";
        EXPECT_EQ(it->second.outcome, i % 3 == 0 ? "申请成功" : i % 3 == 1 ? "申请失败" : "");
    }
}

} // namespace
