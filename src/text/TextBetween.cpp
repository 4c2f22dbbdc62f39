#include "text/TextBetween.h"

#include "text/GbkCursor.h"
#include "text/GbkText.h"

namespace text {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Callers write a double quote inside a delimiter as this word.
std::string ExpandQuotes(std::string_view delimiter) {
    return Replace(delimiter, "#引号", "\"");
}

std::size_t FirstIndex(long long startPos) {
    return startPos < 1 ? 0 : static_cast<std::size_t>(startPos - 1);
}

} // namespace

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, long long startPos,
                        bool ignoreCase) {
    const std::string open = ExpandQuotes(left);
    const std::string close = ExpandQuotes(right);
    if (close.empty()) {
        return {};
    }
    GbkCursor cursor(text);
    std::size_t begin = 0;
    if (!open.empty()) {
        const std::size_t from = FirstIndex(startPos);
        if (from > text.size()) {
            return {};
        }
        const std::size_t at = cursor.Find(GbkNeedle(open, ignoreCase), from);
        if (at == npos) {
            return {};
        }
        begin = at + open.size();
    }
    const std::size_t end = cursor.Find(GbkNeedle(close, ignoreCase), begin);
    if (end == npos) {
        return {};
    }
    return std::string(text.substr(begin, end - begin));
}

int SplitBlocks(std::string_view text, std::string_view left, std::string_view right, std::vector<std::string>& blocks,
                const SplitOptions& options) {
    // The array's strings are refilled in place and the surplus cut off at the end: the same result as
    // emptying it first, without reallocating every block when a caller reuses its array.
    std::size_t count = 0;
    GbkCursor cursor(text);
    const GbkNeedle open(left, !options.caseSensitive);
    const GbkNeedle close(right, !options.caseSensitive);
    std::size_t at = FirstIndex(options.startPos);
    while (at <= text.size()) {
        const std::size_t leftAt = cursor.Find(open, at);
        if (leftAt == npos) {
            break;
        }
        const std::size_t begin = leftAt + left.size();
        const std::size_t rightAt = cursor.Find(close, begin);
        if (rightAt == npos) {
            break;
        }
        const std::string_view block = TrimView(text.substr(begin, rightAt - begin));
        if (block.empty()) {
            break;
        }
        if (options.maxLength == 0 || block.size() <= options.maxLength) {
            std::string& piece = count < blocks.size() ? blocks[count] : blocks.emplace_back();
            ++count;
            piece.clear();
            if (options.keepLeft) {
                piece += left;
            }
            piece += options.prefix;
            piece += block;
            piece += options.suffix;
            if (options.keepRight) {
                piece += right;
            }
        }
        // The right delimiter is searched again as the next left one, so identical delimiters also
        // yield the gaps between quoted parts.
        at = rightAt;
    }
    blocks.resize(count);
    return static_cast<int>(count);
}

std::string ReplaceMany(std::string_view text, long long count, long long startPos, bool caseSensitive,
                        const std::vector<ReplacePair>& pairs) {
    std::string out(text);
    for (const ReplacePair& pair : pairs) {
        out = Replace(out, pair.search, pair.replacement, startPos, count, caseSensitive);
    }
    return out;
}

} // namespace text
