/*
 * Turns epoch seconds into local day starts and dates via localtime_r, so both follow the
 * process's time zone.
 */
#include "history/LocalDays.h"

#include <ctime>

namespace history {

std::int64_t LocalMidnight(std::int64_t now, int daysBack) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_mday -= daysBack;
    // mktime rolls a tm_mday below 1 into earlier months, and -1 lets it choose daylight saving
    // for the new date.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

std::string LocalDate(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

} // namespace history
