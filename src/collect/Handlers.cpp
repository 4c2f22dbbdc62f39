#include "collect/Collect.h"

#include "collect/CategoryTable.h"
#include "collect/Listing.h"
#include "collect/Toolkit.h"

namespace collect {

void OnSelectAllClicked(Toolkit& toolkit, int page) {
    const std::string box = SelectAllEntry(page).box;
    const auto governed = GovernedEntries(page);
    // The click has already toggled the box; its state is read twice, once per branch.
    if (toolkit.IsTicked(box)) {
        for (const auto& entry : governed) {
            toolkit.SetTicked(entry.box, false);
        }
        for (const auto& entry : governed) {
            toolkit.SetEnabled(entry.box, false);
        }
    }
    if (!toolkit.IsTicked(box)) {
        for (const auto& entry : governed) {
            toolkit.SetEnabled(entry.box, true);
        }
    }
}

void OnSelectAllRowsClicked(Toolkit& toolkit) {
    const std::string button = "按钮_全选";
    const std::string tickAll = "2.全选";
    const std::string untickAll = "2.反选";
    // The caption names what the next click does; the rows' own ticks are not consulted.
    toolkit.SetText(button, toolkit.Text(button) == tickAll ? untickAll : tickAll);
    const bool tick = toolkit.Text(button) == untickAll;
    const int rows = toolkit.RowCount(kItemList);
    for (int row = 0; row < rows; ++row) {
        toolkit.SetTick(kItemList, row, tick);
    }
}

void OnClearListClicked(Toolkit& toolkit) {
    toolkit.DeleteAllRows(kItemList);
    toolkit.SetColumnWidth(kItemList, kColResult, 98);
}

} // namespace collect
