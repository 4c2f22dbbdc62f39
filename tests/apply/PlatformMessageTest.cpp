/*
 * Tests apply::PlatformMessage, which returns the text after a "message" key and caps it at 512
 * bytes, cutting back to a whole character.
 */
#include "apply/Apply.h"

#include <gtest/gtest.h>

namespace {

// The key matches in any case; no key or an empty answer gives "".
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

TEST(PlatformMessageTest, KeepsExactlyTheLimitWhenItEndsOnACharacter) {
    const auto repeat = [](const std::string& unit, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) {
            s += unit;
        }
        return s;
    };
    const struct {
        std::string body;
        std::size_t kept;
    } cases[] = {
        {repeat("a", 511), 511},        {repeat("a", 512), 512},  {repeat("a", 513), 512},
        {repeat("试", 256), 512},       {repeat("试", 300), 512}, {repeat("a", 510) + "试", 512},
        {repeat("a", 511) + "试", 511},
    };
    for (const auto& c : cases) {
        const std::string message = apply::PlatformMessage("{\"message\":\"" + c.body + "\"}");
        EXPECT_EQ(message, c.body.substr(0, c.kept)) << c.body.size();
    }
}

} // namespace
