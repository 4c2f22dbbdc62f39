#pragma once

// Local calendar days, for the per-day counts, the learned daily limit and the name a damaged
// file is moved to.

#include <cstdint>
#include <string>

namespace history {

// The local midnight that began the day `daysBack` days before the one of `now` (seconds); a
// negative count goes forward.
std::int64_t LocalMidnight(std::int64_t now, int daysBack);

// The local date of `time` (seconds), YYYY-MM-DD.
std::string LocalDate(std::int64_t time);

} // namespace history
