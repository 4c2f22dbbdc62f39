// The guard against a run of unclear answers.

#include <gtest/gtest.h>

#include <string>

#include "apply/Guard.h"

namespace {

// Markers match exactly apart from case: a space after the colon or a null value leaves an answer
// unclear, as does an empty one.
TEST(IsUnclearAnswer, OnlyAnswersWithoutEitherMarkerAreUnclear) {
    const struct {
        const char* answer;
        bool unclear;
    } cases[] = {
        {"", true},
        {"<html><title>登录</title></html>", true},
        {"{\"isSuccess\": true}", true}, // a space: not the marker the platform writes
        {"jsonp819({\"isSuccess\":true})", false},
        {"{\"isSuccess\":false,\"message\":\"x\"}", false},
        {"{\"ISSUCCESS\":TRUE}", false},
        {"{\"isSuccess\":null}", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply::IsUnclearAnswer(c.answer), c.unclear) << c.answer;
    }
}

// Trace with K = 3: two unclear answers count 1 and 2, the clear one resets to 0, then 1, 2, 3,
// and only the third returns true.
TEST(UnclearGuard, EndsTheRunAtTheKthUnclearAnswerInARow) {
    apply::UnclearGuard guard({true, 3});
    EXPECT_FALSE(guard.Record(""));
    EXPECT_FALSE(guard.Record("<html>"));
    // A clear answer, success or failure, starts the count again.
    EXPECT_FALSE(guard.Record("{\"isSuccess\":false}"));
    EXPECT_FALSE(guard.Record(""));
    EXPECT_FALSE(guard.Record(""));
    EXPECT_TRUE(guard.Record(""));
}

TEST(UnclearGuard, OffByDefaultAndKKeptWithinItsRange) {
    // Default settings leave the guard off, so no run of unclear answers ever ends the run.
    apply::UnclearGuard off(collect::GuardSettings{});
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(off.Record(""));
    }
    // K is clamped to 2..20: 1 becomes 2, 99 becomes 20, and 7 is kept.
    EXPECT_EQ(apply::UnclearGuard({true, 1}).Limit(), 2);
    EXPECT_EQ(apply::UnclearGuard({true, 99}).Limit(), 20);
    EXPECT_EQ(apply::UnclearGuard({true, 7}).Limit(), 7);
}

TEST(GuardMessage, NamesKAsANumber) {
    EXPECT_EQ(apply::GuardMessage(12), "连续 12 件商品无明确答复（网络故障、登录失效或需要验证），已停止申请");
}

} // namespace
