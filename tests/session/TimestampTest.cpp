/*
 * Tests the timestamp text that goes with the token request. TimestampTextAt reads a wall-clock
 * time as UTC+8 local time and appends a given millisecond count, and TimestampText does the same
 * with the current local time. The zone tests set TZ to show that the text equals Unix
 * milliseconds only when the local zone is UTC+8.
 */
#include "session/Token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;

struct StampCase {
    sys_time<milliseconds> wallClock;
    int ms;
    std::string text;
};

TEST(TimestampTest, CountsFromEightOClockOnNewYearsDay1970) {
    // Each text is the seconds since 1970-01-01 08:00 followed by the three-digit millisecond
    // argument: 2024-01-01 08:00 gives 1704067200 then "045". The wall clock's own 900 ms is
    // ignored, and at the starting instant the seconds are "0", giving "0007".
    const StampCase cases[] = {
        {sys_days(year(1970) / January / 1) + hours(8), 7, "0007"},
        {sys_days(year(2024) / January / 1) + hours(8), 45, "1704067200045"},
        {sys_days(year(2024) / January / 1) + hours(8) + milliseconds(900), 0, "1704067200000"},
        {sys_days(year(2038) / January / 19) + hours(11) + minutes(14) + seconds(7), 999, "2147483647999"},
        // Past the end of a 32-bit count.
        {sys_days(year(2040) / January / 1) + hours(8), 1, "2208988800001"},
    };
    for (const StampCase& c : cases)
        EXPECT_EQ(session::TimestampTextAt(c.wallClock, c.ms), c.text);
}

class ZoneTest : public testing::Test {
protected:
    void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Captures TZ at construction, before SetZone changes it, so TearDown can restore it or unset
    // it.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

long long UnixMilliseconds() {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// POSIX zone names count west as positive: "UTC-8" is eight hours east of UTC.
TEST_F(ZoneTest, AtUtcPlusEightTheTimestampIsUnixTime) {
    SetZone("UTC-8");
    long long before = UnixMilliseconds();
    std::string text = session::TimestampText();
    long long after = UnixMilliseconds();

    ASSERT_EQ(text.size(), 13u);
    long long stamp = std::stoll(text);
    EXPECT_GE(stamp, before - 1000);
    EXPECT_LE(stamp, after + 1000);
}

TEST_F(ZoneTest, AtUtcTheTimestampIsEightHoursBehind) {
    SetZone("UTC0");
    long long expected = UnixMilliseconds() - 8LL * 3600 * 1000;
    long long stamp = std::stoll(session::TimestampText());
    EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(expected), 2000.0);
}

} // namespace
