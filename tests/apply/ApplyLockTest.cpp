// The lock of one applier per account: taken without waiting or with a bounded wait, let go of when
// its holder goes, refused (never taken as free) when its file cannot be used, seen from outside,
// and the folder it lives in.

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apply/ApplyLock.h"
#include "support/OddFiles.h"
#include "support/TempFolder.h"

namespace {

using apply::FileLock;
using apply::FileProblem;
using namespace std::chrono_literals;

TEST(ApplyLock, OneHolderAtATimeAndTheNextOnceItIsGone) {
    testing_support::TempFolder folder;
    const std::string path = folder / "deeper/still/apply.lock";
    FileProblem problem = FileProblem::kBusy;
    EXPECT_FALSE(FileLock::HeldElsewhere(path, &problem));
    EXPECT_EQ(problem, FileProblem::kMissing);

    auto first = FileLock::TryTake(path, &problem);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(problem, FileProblem::kNone);
    // The folders it made are the user's alone, and so is the file.
    struct stat info {};
    ASSERT_EQ(::stat((folder / "deeper/still").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(FileLock::HeldElsewhere(path, &problem));
    EXPECT_EQ(problem, FileProblem::kBusy);
    // A file held by another is still a usable one.
    EXPECT_EQ(FileLock::Check(path), FileProblem::kNone);

    EXPECT_EQ(FileLock::TryTake(path, &problem), nullptr);
    EXPECT_EQ(problem, FileProblem::kBusy);
    // A bounded wait gives up; a pause that says stop ends it before that.
    EXPECT_EQ(FileLock::Take(path, 300ms, {}, &problem), nullptr);
    EXPECT_EQ(problem, FileProblem::kBusy);
    int pauses = 0;
    EXPECT_EQ(FileLock::Take(
                  path, 10min, [&](std::chrono::milliseconds) { return ++pauses == 2; }, &problem),
              nullptr);
    EXPECT_EQ(pauses, 2);

    first.reset();
    EXPECT_FALSE(FileLock::HeldElsewhere(path, &problem));
    EXPECT_EQ(problem, FileProblem::kNone);
    EXPECT_NE(FileLock::Take(path, 300ms, {}, &problem), nullptr);
}

// Whatever stands at the path instead of the user's own file, the lock is refused at once with
// the reason, nothing is waited on or written through a link, and nobody counts as holding it.
TEST(ApplyLock, AFileThatCannotBeUsedIsRefusedAtOnceWithItsReason) {
    testing_support::TempFolder folder;
    struct Row {
        std::string name;
        std::string path;
        FileProblem taking;  // TryTake, Take and Check
        FileProblem looking; // HeldElsewhere
    };
    std::vector<Row> rows;
    const FileProblem odd[] = {FileProblem::kLink, FileProblem::kNotFile, FileProblem::kOtherOwner,
                               FileProblem::kFolder};
    int n = 0;
    for (const auto& row : testing_support::kOddFiles) {
        const std::string path = folder / ("odd-" + std::to_string(n) + ".lock");
        const FileProblem problem = odd[n++];
        std::string why;
        if (!testing_support::MakeOddFile(row.kind, path, &why)) {
            ASSERT_FALSE(why.empty()) << row.name;
            std::cout << "[  SKIPPED ] row \"" << row.name << "\": " << why << '\n';
            continue;
        }
        rows.push_back({row.name, path, problem, problem});
    }
    // A folder that cannot be made: nothing to look at, nothing to lock.
    rows.push_back({"a folder that cannot be made", "/proc/no/such/folder/apply.lock", FileProblem::kRefused,
                    FileProblem::kMissing});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FileProblem problem = FileProblem::kNone;
        const bool returned = testing_support::ReturnsAtOnce(row.path, [&] {
            EXPECT_EQ(FileLock::TryTake(row.path, &problem), nullptr);
            EXPECT_EQ(problem, row.taking);
            // Not busy: no waiting for it to become free.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(FileLock::Take(row.path, 10min, {}, &problem), nullptr);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);
            EXPECT_EQ(problem, row.taking);
            EXPECT_EQ(FileLock::Check(row.path), row.taking);
            EXPECT_FALSE(FileLock::HeldElsewhere(row.path, &problem));
            EXPECT_EQ(problem, row.looking);
        });
        EXPECT_TRUE(returned) << "a call waited";
        EXPECT_FALSE(std::filesystem::exists(testing_support::LinkTarget(row.path))) << "made through the link";
        // What to do comes first, then what is there.
        EXPECT_EQ(apply::LockProblemLine(row.path, row.taking),
                  row.taking == FileProblem::kRefused
                      ? "请检查锁文件 " + row.path + " 所在文件夹的权限（它无法打开或创建）"
                      : "请删除锁文件 " + row.path + "（它" + apply::FileProblemText(row.taking) + "）");
    }
}

TEST(ApplyLock, TheFolderIsTheUsersOwnRuntimeFolderElseThePrivateDataFolder) {
    testing_support::TempFolder folder;
    const auto made = [&](const char* name, mode_t mode) {
        const std::string path = folder / name;
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string runtime = made("runtime", 0700);
    const std::string xdg = made("xdg", 0700);
    const std::string readable = made("readable", 0755);
    const std::string data = made("data", 0755);
    const std::string groupWritable = made("group", 0770);
    const std::string chosen = made("chosen", 0700);
    const std::string others = made("others", 0700);
    const std::string link = folder / "link";
    std::filesystem::create_directory_symlink(runtime, link);
    const std::string missing = folder / "missing";
    const std::string newData = folder / "new/quorvane";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }

    const struct {
        const char* name;
        apply::LockPlaces places;
        std::string chosen;
        bool needsRoot = false;
    } cases[] = {
        {"the runtime folder", {"", runtime, xdg, data}, runtime},
        {"no /run/user/<uid>: XDG_RUNTIME_DIR", {"", missing, xdg, data}, xdg},
        {"a runtime folder others may look into is passed over", {"", readable, xdg, data}, xdg},
        {"a link to a runtime folder is passed over", {"", link, "", data}, data},
        {"another user's runtime folder is passed over", {"", others, others, data}, data, true},
        {"a relative XDG_RUNTIME_DIR is never used", {"", "", "xdg", data}, data},
        {"no runtime folder: the data folder, made when missing", {"", missing, "", newData}, newData},
        {"a data folder others may write to: none", {"", "", "", groupWritable}, ""},
        {"the chosen folder before all", {chosen, runtime, xdg, data}, chosen},
        {"a chosen folder that will not do: none, whatever else there is", {groupWritable, runtime, xdg, data}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::cout << "[  SKIPPED ] row \"" << c.name << "\": only root can give a folder to another user\n";
            continue;
        }
        EXPECT_EQ(apply::LockFolder(c.places), c.chosen);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(newData.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a runtime folder is never made";
}

} // namespace
