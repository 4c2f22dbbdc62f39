#pragma once

// Cutting fields out of answers by delimiters: the platform's answers are never parsed.

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Text between the first `left` (from startPos) and the next `right` after it, or "". In both
// delimiters "#引号" stands for a double quote. An empty left counts as found at position 1; an
// empty right gives "".
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, long long startPos = 1,
                        bool ignoreCase = false);

struct SplitOptions {
    bool caseSensitive = false;
    std::size_t maxLength = 0; // 0: no limit
    std::string prefix;
    std::string suffix;
    bool keepLeft = false;
    bool keepRight = false;
    long long startPos = 1;
};

// Every trimmed block between left and right, in order, into `blocks` (emptied first); the scan
// stops at the first empty block. Returns the number of blocks.
int SplitBlocks(std::string_view text, std::string_view left, std::string_view right, std::vector<std::string>& blocks,
                const SplitOptions& options = {});

struct ReplacePair {
    std::string search;
    std::string replacement;
};

// Up to five pairs applied in turn, each on the result of the one before. count < 0: all.
// startPos 0 counts as 1.
std::string ReplaceMany(std::string_view text, long long count, long long startPos, bool caseSensitive,
                        const std::vector<ReplacePair>& pairs);

} // namespace text
