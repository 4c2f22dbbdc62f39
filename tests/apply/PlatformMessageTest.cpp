#include "apply/Apply.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformMessageTest, TextAfterTheMessageKey) {
    const struct {
        std::string answer;
        std::string message;
    } cases[] = {
        {"{\"isSuccess\":false,\"message\":\"活动太火爆了，请稍后再试\"}", "活动太火爆了，请稍后再试"},
        {"jsonp819({\"isSuccess\":true,\"MESSAGE\":\"ok\"})", "ok"},
        {"{\"isSuccess\":true,\"message\":\"\",\"data\":{}}", ""},
        {"{\"isSuccess\":false}", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply::PlatformMessage(c.answer), c.message) << c.answer;
    }
}

TEST(PlatformMessageTest, LongMessagesEndWithinLimitOnACharacterBoundary) {
    // One ASCII byte first, so that 512 bytes would end in the middle of a character.
    const std::string body = "a" + [] {
        std::string s;
        for (int i = 0; i < 400; ++i) {
            s += "试";
        }
        return s;
    }();
    const std::string message = apply::PlatformMessage("{\"message\":\"" + body + "\"}");
    EXPECT_EQ(message.size(), 511u);
    EXPECT_EQ(message, body.substr(0, 511));
}

} // namespace
