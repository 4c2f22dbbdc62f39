/*
 * Holds the item list's column layout, parses a listing answer into ItemRows and appends rows to
 * the list. ParseListingItems takes the text between "data":[ and ]}, splits it into brace blocks
 * and pulls each cell out by its key. AppendOne writes a row's cells and numbers it.
 * AppendListingItems calls it and processes events after each row, while AppendItemRows calls it
 * for all rows inside one Invoke.
 */
#include "collect/Listing.h"

#include <stdexcept>
#include <vector>

#include "collect/Toolkit.h"
#include "text/DecodeCharRefs.h"
#include "text/GbkText.h"
#include "text/TextBetween.h"

namespace collect {

namespace {

constexpr ItemColumnLayout kColumns[kItemColumnCount] = {
    {"序号", 50},   {"商品名称", 200}, {"申请结果", 78}, {"URL", 0},  {"ID", 0},
    {"图片url", 0}, {"申请人数", 0},   {"份数", 0},      {"价格", 0},
};

} // namespace

const ItemColumnLayout& ItemColumnAt(int column) {
    // An index outside 0..8 throws rather than reading past the table.
    if (column < 0 || column >= kItemColumnCount) {
        throw std::out_of_range("item column out of range");
    }
    return kColumns[column];
}

std::vector<ItemRow> ParseListingItems(std::string_view answer) {
    const std::string region = text::TextBetween(answer, "data\":[", "]}");
    std::vector<std::string> items;
    const int count = text::SplitBlocks(region, "{", "}", items);
    // One row per brace block found; count sizes the vector.
    std::vector<ItemRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string& item = items[i];
        std::string* cells = rows[i].cells;
        // The keys are matched without their opening quote, so "subtitle" answers for "title".
        std::string title = text::TextBetween(item, "title\": \"", "\"");
        cells[kColTitle] = text::DecodeCharRefs(title);
        // "http:" goes in front of whatever lies between the quotes, so a missing address still
        // reads "http:".
        cells[kColUrl] = "http:" + text::TextBetween(item, "itemDetailUrl\":\"", "\"");
        cells[kColId] = text::TextBetween(item, "itemId\":", ",");
        // Spaces are removed from the picture address before the prefix is added.
        cells[kColPicture] = "http:" + text::RemoveSpaces(text::TextBetween(item, "picUrl\":\"", "\""));
        cells[kColApplicants] = text::TextBetween(item, "requestNum\":", ",");
        cells[kColUnits] = text::TextBetween(item, "totalNum\":", ",");
        cells[kColPrice] = text::TextBetween(item, "currentPrice\":", ",");
    }
    return rows;
}

namespace {

int AppendOne(Toolkit& toolkit, const ItemRow& item) {
    const std::string list = kItemList;
    const int row = toolkit.AppendRow(list);
    // The number follows the list's row count, so it restarts after the list was cleared.
    toolkit.SetCellText(list, row, kColNumber, std::to_string(toolkit.RowCount(list)));
    for (int column = kColTitle; column < kItemColumnCount; ++column) {
        // The result column is left as the list holds it.
        if (column != kColResult) {
            toolkit.SetCellText(list, row, column, item.cells[column]);
        }
    }
    return row;
}

} // namespace

void AppendListingItems(Toolkit& toolkit, std::string_view answer) {
    for (const ItemRow& row : ParseListingItems(answer)) {
        AppendOne(toolkit, row);
        toolkit.ProcessEvents();
    }
}

int AppendItemRows(Toolkit& toolkit, const std::vector<ItemRow>& rows) {
    int first = -1;
    if (rows.empty()) {
        return first;
    }
    toolkit.Invoke([&] {
        for (const ItemRow& row : rows) {
            const int appended = AppendOne(toolkit, row);
            // Only the first appended row sets first.
            first = first < 0 ? appended : first;
        }
    });
    return first;
}

} // namespace collect
