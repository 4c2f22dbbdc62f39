#include "session/Token.h"

#include <ctime>
#include <optional>

#include "http/Engine.h"
#include "session/Config.h"
#include "session/Globals.h"
#include "session/WebRequest.h"
#include "text/GbkText.h"
#include "text/TextBetween.h"

namespace session {

namespace {

// The platform counts from 1970-01-01 08:00:00 of the local wall clock.
constexpr std::int64_t baseOffsetSeconds = 8 * 3600;

// The local wall-clock reading of `now`, as if the local fields were UTC.
std::chrono::sys_seconds LocalWallClock(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return std::chrono::sys_days(date) + std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) +
           std::chrono::seconds(local.tm_sec);
}

} // namespace

std::string TimestampText() {
    using namespace std::chrono;
    // Zone offsets are whole minutes, so the millisecond field of local time equals UTC's.
    auto first = time_point_cast<milliseconds>(system_clock::now());
    int ms = static_cast<int>(first.time_since_epoch().count() % 1000);
    if (ms < 0)
        ms += 1000;
    sys_seconds seconds = LocalWallClock(system_clock::now());
    return TimestampTextAt(sys_time<milliseconds>(seconds), ms);
}

std::string TimestampTextAt(std::chrono::sys_time<std::chrono::milliseconds> secondsReading, int milliseconds) {
    using namespace std::chrono;
    // 64 bits: a 32-bit count would overflow in 2038.
    std::int64_t seconds = floor<std::chrono::seconds>(secondsReading).time_since_epoch().count() - baseOffsetSeconds;
    std::string ms = std::to_string(milliseconds);
    if (ms.size() < 3)
        ms.insert(0, 3 - ms.size(), '0');
    return std::to_string(seconds) + ms;
}

std::string FetchRequestToken(http::CancelToken* cancel) {
    const std::string host = TokenHost();
    std::string url = "http://" + host + "/json/token.htm?t=" + TimestampText();
    // The host comes from the environment: a line break in it would add header lines of its own.
    const std::optional<std::string> lines =
        http::HeaderLines({{"Referer", "http://" + host + "/crossdomain.htm"}, {"Host", host}});
    if (!lines) {
        return {};
    }
    std::string headers = *lines;
    std::string before = SessionCookies.Get();
    std::string cookies = before;
    RequestExtras extras;
    extras.cancel = cancel;
    std::string answer = WebRequest(url, 0, {}, &cookies, nullptr, &headers, nullptr, false, nullptr, {}, extras);
    if (cancel != nullptr && cancel->IsCancelled()) {
        return {};
    }
    // The engine leaves the text untouched when no request was made; nothing to write back then.
    if (cookies != before)
        SessionCookies.Set(cookies);

    std::string token = text::UpToNul(answer);
    token = text::ReplaceMany(token, -1, 1, true, {{"\t", ""}, {"\r\n", ""}});
    return text::RemoveSpaces(token);
}

} // namespace session
