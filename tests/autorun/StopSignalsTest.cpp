// The unattended run's signals and the folder of its lock file.

#include "autorun/StopSignals.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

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

TEST(PrivateFolder, TheFirstFolderOnlyThisUserMayWriteTo) {
    TempFolder folder;
    const std::string shared = folder / "shared";
    const std::string groupWritable = folder / "group";
    const std::string others = folder / "others";
    const std::string link = folder / "link";
    const std::string readable = folder / "readable";
    const std::string missing = folder / "new/quorvane";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    fs::create_directory(groupWritable);
    chmod(groupWritable.c_str(), 0770);
    fs::create_directory(others);
    chmod(others.c_str(), 0700);
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    fs::create_directory(readable);
    chmod(readable.c_str(), 0755);
    fs::create_directory_symlink(readable, link);

    const struct {
        const char* name;
        std::vector<std::string> candidates;
        std::string chosen;
    } cases[] = {
        {"none", {}, ""},
        {"no runtime folder: the data folder", {"", readable}, readable},
        {"a relative path is never used", {"quorvane", "./x"}, ""},
        {"writable by everybody", {shared, readable}, readable},
        {"writable by a group", {groupWritable}, ""},
        {"another user's", {others}, ""},
        {"a link to a folder", {link}, ""},
        {"created when missing", {missing}, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(autorun::PrivateFolder(c.candidates), c.chosen);
    }
    struct stat st {};
    ASSERT_EQ(stat(missing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
