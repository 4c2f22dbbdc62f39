#include "collect/Listing.h"

#include <stdexcept>
#include <vector>

#include "collect/Toolkit.h"
#include "text/DecodeCharRefs.h"
#include "text/GbkText.h"
#include "text/TextBetween.h"

namespace collect {

namespace {

constexpr ItemColumnSpec kColumns[kItemColumnCount] = {
    {"序号", 50},   {"商品名称", 200}, {"申请结果", 78}, {"URL", 0},  {"ID", 0},
    {"图片url", 0}, {"申请人数", 0},   {"份数", 0},      {"价格", 0},
};

} // namespace

const ItemColumnSpec& ItemColumnAt(int column) {
    if (column < 0 || column >= kItemColumnCount) {
        throw std::out_of_range("item column out of range");
    }
    return kColumns[column];
}

void AppendListingItems(Toolkit& toolkit, std::string_view answer) {
    const std::string list = kItemList;
    const std::string region = text::TextBetween(answer, "data\":[", "]}");
    std::vector<std::string> items;
    const int count = text::SplitBlocks(region, "{", "}", items);
    for (int i = 0; i < count; ++i) {
        const std::string& item = items[i];
        const int row = toolkit.AppendRow(list);
        // The number follows the list's row count, so it restarts after the list was cleared.
        toolkit.SetCellText(list, row, kColNumber, std::to_string(toolkit.RowCount(list)));
        // The keys are matched without their opening quote, so "subtitle" answers for "title".
        std::string title = text::TextBetween(item, "title\": \"", "\"");
        toolkit.SetCellText(list, row, kColTitle, text::DecodeCharRefs(title));
        toolkit.SetCellText(list, row, kColUrl, "http:" + text::TextBetween(item, "itemDetailUrl\":\"", "\""));
        toolkit.SetCellText(list, row, kColId, text::TextBetween(item, "itemId\":", ","));
        toolkit.SetCellText(list, row, kColPicture,
                            "http:" + text::RemoveSpaces(text::TextBetween(item, "picUrl\":\"", "\"")));
        toolkit.SetCellText(list, row, kColApplicants, text::TextBetween(item, "requestNum\":", ","));
        toolkit.SetCellText(list, row, kColUnits, text::TextBetween(item, "totalNum\":", ","));
        toolkit.SetCellText(list, row, kColPrice, text::TextBetween(item, "currentPrice\":", ","));
        toolkit.ProcessEvents();
    }
}

} // namespace collect
