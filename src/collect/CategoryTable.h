#pragma once

// The 111 category check boxes of the main window's nine tab pages and the platform category id
// each stands for, in the order the collection walks them.

#include <array>
#include <span>
#include <string>

namespace collect {

struct CategoryEntry {
    int number;          // 1 to 111
    int page;            // tab page 1 to 9
    const char* box;     // check box object name (GBK)
    const char* caption; // text beside the box (GBK)
    int left;            // position within the tab control
    int top;
    int categoryId; // o_cat_id of the listing address
};

inline constexpr int kCategoryCount = 111;
inline constexpr int kCategoryBoxWidth = 74;
inline constexpr int kCategoryBoxHeight = 16;

std::span<const CategoryEntry> CategoryTable();

// Tab page captions, pages 1 to 9 at indexes 0 to 8.
std::span<const char* const> CategoryPageCaptions();

// The page's "选择全部" entry (its first) and the boxes it governs (the page's other entries).
const CategoryEntry& SelectAllEntry(int page);
std::span<const CategoryEntry> GovernedEntries(int page);

} // namespace collect
