#pragma once

// Helpers of the history tests: UTF-8 literals as bytes, a clock the test moves, the runs a file
// holds.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/Sqlite.h"

namespace history_testing {

// Narrow literals are GBK in this program; u8 literals give the UTF-8 bytes the file holds.
inline std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

struct FakeClock {
    std::atomic<std::int64_t> now{1'700'000'000};
    auto Fn() {
        return [this] { return now.load(); };
    }
};

// "ending rows_applied" of every run in the file, oldest first; "-" for a run without an end.
inline std::vector<std::string> RunEndings(const std::string& file) {
    history::Connection db;
    EXPECT_TRUE(db.Open(file));
    std::string text;
    EXPECT_TRUE(db.QueryText("SELECT group_concat(coalesce(ending, '-') || ' ' || coalesce(rows_applied, '-'), "
                             "'|') FROM (SELECT * FROM runs ORDER BY run_id)",
                             text))
        << db.ErrorMessage();
    std::vector<std::string> runs;
    for (std::size_t start = 0; !text.empty() && start <= text.size();) {
        const std::size_t bar = std::min(text.find('|', start), text.size());
        runs.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return runs;
}

} // namespace history_testing
