#pragma once

// Splitting a fuzz input into its parts, shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Lines at LF; a CR stays part of its line.
inline std::vector<std::string> Lines(std::string_view input) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(input.substr(start));
            break;
        }
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A broken promise of the code under test: libFuzzer keeps the input that shows it.
inline void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace fuzz
