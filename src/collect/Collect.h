#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "collect/CollectEnd.h"
#include "collect/Listing.h"

namespace http {
class CancelToken;
}

namespace collect {

class Toolkit;

// Where a listing page came from: a category id, or the keyword when the id is 0.
struct ListingSource {
    int categoryId = 0;
    std::string keyword;
    int page = 0;
};

// What a collection run that is not the plain button handler needs besides the toolkit.
struct CollectHooks {
    // Cancels the request in flight; once cancelled no further request goes out.
    http::CancelToken* cancel = nullptr;
    // Before each listing request: pages fetched so far, pages the run expects (an estimate from
    // the ticks and page count at its start, never below what it has done) and rows appended.
    std::function<void(int done, int planned, int rows)> progress;
    // Counts the rows appended, in the same step on the GUI thread that appends them.
    std::atomic<int>* rowsAppended = nullptr;
    // Pause before each listing request but the first; a cancel ends it at once.
    int pagePauseMs = 0;
    // Before a page's rows are appended (on the collecting thread): a note for the title of each
    // row, "" for none, set in the same step on the GUI thread that appends the rows.
    std::function<std::vector<std::string>(const ListingSource& source, const std::vector<ItemRow>& rows)> titleNotes;
    // Each answered page is judged into it (on the collecting thread); read it once the run is over.
    CollectSummary* summary = nullptr;
};

// The collect button: keyword mode when the keyword box is ticked, else every ticked category of
// the table, each for the page count of the spinner; rows appended to the item list a page at a
// time. Returns the number of rows appended.
int CollectItems(Toolkit& toolkit, const CollectHooks& hooks = {});

inline constexpr const char* kPictureBox = "图片框_商品图片";

// A left click into the item list: the selected row's picture, figures and link in the pane.
void ShowItemDetail(Toolkit& toolkit);
// The pane's texts and link from the row's cells (-1: no row, every cell empty).
void ShowItemCells(Toolkit& toolkit, int row);

// Handlers of the category and list commands.
void OnSelectAllClicked(Toolkit& toolkit, int page);
void OnSelectAllRowsClicked(Toolkit& toolkit);
void OnClearListClicked(Toolkit& toolkit);

// Escapes &, <, >, " and ' for HTML text.
std::string HtmlEscape(const std::string& text);

} // namespace collect
