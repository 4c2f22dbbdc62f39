/*
 * Runs real programs through RunCommand and checks each field of its result: whether the program
 * started, its exit code, the output of both standard streams, the output cap, the time bound and
 * which descriptors the child inherits.
 */
#include "schedule/Command.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using schedule::RunCommand;

TEST(CommandTest, ExitCodeAndBothOutputsAreCollected) {
    // stdout and stderr go into one output, here in the order they were written.
    const auto r = RunCommand({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "outerr");
}

TEST(CommandTest, ArgumentsReachTheProgramUntouchedByAnyShell) {
    // Each argument reaches printf as one word, with no splitting, expansion or quoting; printf is
    // found without a full path.
    const auto r = RunCommand({"printf", "%s|", "a b", "$HOME", "'q'", ";"}, 10s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a b|$HOME|'q'|;|");
}

TEST(CommandTest, AMissingProgramIsNotStarted) {
    const auto r = RunCommand({"/nonexistent/quorvane-no-such-program"}, 10s);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, -1);
    // An empty argument list is not started either.
    EXPECT_FALSE(RunCommand({}, 10s).started);
}

TEST(CommandTest, OutputIsCappedAndTheProgramStillEnds) {
    // 300000 bytes are written, but the output must be exactly kMaxCommandOutput long, so the rest
    // is dropped while the program still exits 0.
    const auto r = RunCommand({"/bin/sh", "-c", "head -c 300000 /dev/zero; exit 0"}, 30s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.size(), schedule::kMaxCommandOutput);
}

TEST(CommandTest, AProgramPastTheBoundIsKilled) {
    const auto r = RunCommand({"/bin/sh", "-c", "printf started; exec sleep 30"}, 300ms);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    // Output written before the kill is kept.
    EXPECT_EQ(r.output, "started");
}

TEST(CommandTest, AProgramThatClosesItsOutputButStaysIsKilledAtTheBound) {
    const auto start = std::chrono::steady_clock::now();
    // The child closes both streams early; the 10 s check shows the runner still kills it at the
    // 300 ms bound instead of waiting for it to exit.
    const auto r = RunCommand({"/bin/sh", "-c", "printf started; exec >&- 2>&-; exec sleep 30"}, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, "started");
}

TEST(CommandTest, OnlyTheStandardDescriptorsAreInherited) {
    // A descriptor of this program's left open across exec, as a library might leave one.
    const int opened = open("/dev/null", O_RDONLY);
    // F_DUPFD gives the lowest free descriptor at or above 57, without close-on-exec.
    const int leaked = fcntl(opened, F_DUPFD, 57);
    close(opened);
    ASSERT_GE(leaked, 57);
    const auto r = RunCommand(
        {"/bin/sh", "-c",
         "for fd in 0 1 2 " + std::to_string(leaked) + "; do [ -e /proc/$$/fd/$fd ] && printf \"$fd \"; done; exit 0"},
        10s);
    close(leaked);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "0 1 2 ");
}

} // namespace
