#pragma once

// Helpers of the history tests: UTF-8 literals as bytes, and a clock the test moves.

#include <atomic>
#include <cstdint>
#include <string>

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

} // namespace history_testing
