#pragma once

// The item list's columns (one ItemRow per row) and the parsing of a listing answer into rows.

#include <string>
#include <string_view>
#include <vector>

namespace collect {

class Toolkit;

inline constexpr const char* kItemList = "超级列表框_商品列表";

enum ItemColumn : int {
    kColNumber = 0,
    kColTitle = 1,
    kColResult = 2,
    kColUrl = 3,
    kColId = 4,
    kColPicture = 5,
    kColApplicants = 6,
    kColUnits = 7,
    kColPrice = 8,
};
inline constexpr int kItemColumnCount = 9;

struct ItemColumnLayout {
    const char* header;
    int width;
};
// Headers and initial widths of columns 0 to 8.
const ItemColumnLayout& ItemColumnAt(int column);

// One row's cells as the listing gives them.
struct ItemRow {
    bool ticked = false;
    std::string cells[kItemColumnCount];
};

// Appends one row per item of the answer's "data":[ ... ]} region, processing pending events
// after each.
void AppendListingItems(Toolkit& toolkit, std::string_view answer);

// The rows of one answer, unticked, every cell but the number filled: the number follows the
// list's row count at the moment the row is appended.
std::vector<ItemRow> ParseListingItems(std::string_view answer);

// Appends the rows, numbered on from the list's row count, in one call on the GUI thread; the
// index of the first of them, -1 when none was appended.
int AppendItemRows(Toolkit& toolkit, const std::vector<ItemRow>& rows);

} // namespace collect
