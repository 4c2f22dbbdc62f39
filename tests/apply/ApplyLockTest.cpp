// The lock of one applier per account: taken without waiting or with a bounded wait, let go of when
// its holder goes, told apart from a file that cannot be used, and seen from outside.

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apply/ApplyLock.h"
#include "support/TempFolder.h"

namespace {

using apply::FileLock;
using namespace std::chrono_literals;

TEST(ApplyLock, OneHolderAtATimeAndTheNextOnceItIsGone) {
    testing_support::TempFolder folder;
    const std::string path = folder / "deeper/still/apply.lock";
    EXPECT_FALSE(FileLock::HeldElsewhere(path));

    auto first = FileLock::TryTake(path);
    ASSERT_NE(first, nullptr);
    // The folders it made are the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat((folder / "deeper/still").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(FileLock::HeldElsewhere(path));

    bool busy = false;
    EXPECT_EQ(FileLock::TryTake(path, &busy), nullptr);
    EXPECT_TRUE(busy);
    // A bounded wait gives up; a pause that says stop ends it before that.
    EXPECT_EQ(FileLock::Take(path, 300ms, {}, &busy), nullptr);
    EXPECT_TRUE(busy);
    int pauses = 0;
    EXPECT_EQ(FileLock::Take(
                  path, 10min, [&](std::chrono::milliseconds) { return ++pauses == 2; }, &busy),
              nullptr);
    EXPECT_EQ(pauses, 2);

    first.reset();
    EXPECT_FALSE(FileLock::HeldElsewhere(path));
    EXPECT_NE(FileLock::Take(path, 300ms, {}, &busy), nullptr);
}

TEST(ApplyLock, AFileThatCannotBeUsedIsNotBusy) {
    testing_support::TempFolder folder;
    std::filesystem::create_directories(folder / "a-folder.lock");
    const std::string cases[] = {folder / "a-folder.lock", "/proc/no/such/folder/apply.lock"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        bool busy = true;
        EXPECT_EQ(FileLock::TryTake(path, &busy), nullptr);
        EXPECT_FALSE(busy);
        busy = true;
        EXPECT_EQ(FileLock::Take(path, 10min, {}, &busy), nullptr);
        EXPECT_FALSE(busy);
        EXPECT_FALSE(FileLock::HeldElsewhere(path));
    }
}

} // namespace
