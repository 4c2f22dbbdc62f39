/*
 * Runs the collect button: it walks either the keyword's result pages or the pages of every ticked
 * category, fetching each listing page and appending its parsed rows to the item list. One
 * Collection carries the hooks and counters across all pages of a run. Before appending, each
 * fetch may pause, report progress, judge the answer into the summary and ask for title notes; the
 * append itself goes through Invoke. A cancel stops new requests, and the rows of a page whose
 * request it interrupted are not appended.
 */
#include "collect/Collect.h"

#include <algorithm>
#include <chrono>

#include "collect/CategoryTable.h"
#include "collect/Listing.h"
#include "collect/Pause.h"
#include "collect/Toolkit.h"
#include "http/CancelToken.h"
#include "session/Config.h"
#include "session/Token.h"
#include "session/WebRequest.h"
#include "text/Encoding.h"
#include "text/GbkText.h"

namespace collect {

namespace {

const std::string kPageCountBox = "编辑框_页数";
const std::string kKeywordBox = "选择框_关键词";
const std::string kKeywordEdit = "编辑框_关键词";

int PageCount(Toolkit& toolkit) {
    return text::LeadingInt(toolkit.Text(kPageCountBox));
}

std::string ListingAddress() {
    return "http://" + session::TrialHost() + "/json/ajax_get_item_list.htm?";
}

class Collection {
public:
    Collection(Toolkit& toolkit, const CollectHooks& hooks) : toolkit_(toolkit), hooks_(hooks) {}

    bool Cancelled() const { return hooks_.cancel != nullptr && hooks_.cancel->IsCancelled(); }
    int Rows() const { return rows_; }

    void Plan(int pages) { planned_ = pages; }

    // The listing uses the store's cookies: the request passes no cookie text.
    void FetchAndAppend(const std::string& url, const ListingSource& source) {
        // There is no pause before the first request. A cancel during the pause returns without
        // sending a request and without counting a page.
        if (done_ > 0 && hooks_.pagePauseMs > 0 &&
            !PauseUnlessCancelled(std::chrono::milliseconds(hooks_.pagePauseMs), hooks_.cancel)) {
            return;
        }
        if (hooks_.progress) {
            // The estimate never falls below the page about to be fetched: with 4 planned and 4
            // done, 5 is reported.
            planned_ = std::max(planned_, done_ + 1);
            hooks_.progress(done_, planned_, rows_);
        }
        session::RequestExtras extras;
        extras.cancel = hooks_.cancel;
        session::RequestReport report;
        extras.report = &report;
        const std::string answer =
            session::WebRequest(url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, extras);
        // A request that was cancelled still counts as done.
        ++done_;
        if (Cancelled()) {
            return;
        }
        // Only the text before the first NUL is parsed and judged.
        const std::string body = text::UpToNul(answer);
        const std::vector<ItemRow> rows = ParseListingItems(body);
        if (hooks_.summary != nullptr) {
            hooks_.summary->Add(JudgeListingAnswer(body, report, rows.size()), rows.size());
        }
        std::vector<std::string> notes;
        // No notes are asked for when a page has no rows.
        if (hooks_.titleNotes && !rows.empty()) {
            notes = hooks_.titleNotes(source, rows);
        }
        // Appending, setting title notes and counting happen in one GUI step, so a reader on the
        // GUI thread never sees rows without their notes or their count.
        toolkit_.Invoke([&] {
            const int first = AppendItemRows(toolkit_, rows);
            // A negative first index sets no notes, and notes beyond the page's rows are ignored.
            for (std::size_t i = 0; first >= 0 && i < notes.size() && i < rows.size(); ++i) {
                if (!notes[i].empty()) {
                    toolkit_.SetCellNote(kItemList, first + static_cast<int>(i), kColTitle, notes[i]);
                }
            }
            rows_ += static_cast<int>(rows.size());
            if (hooks_.rowsAppended != nullptr) {
                *hooks_.rowsAppended += static_cast<int>(rows.size());
            }
        });
        toolkit_.ProcessEvents();
    }

private:
    Toolkit& toolkit_;
    const CollectHooks& hooks_;
    int done_ = 0;
    int planned_ = 0;
    int rows_ = 0;
};

void CollectByKeyword(Toolkit& toolkit, Collection& run) {
    // The page count is read once, at the start; a count of 0 or less fetches nothing.
    const int pages = PageCount(toolkit);
    run.Plan(pages);
    for (int page = 1; page <= pages && !run.Cancelled(); ++page) {
        // The keyword is read for every page, so an edit during the run counts from the next page.
        const std::string keyword = toolkit.Text(kKeywordEdit);
        const std::string timestamp = session::TimestampText();
        // The keyword is URL encoded and a fresh timestamp is sent with each page.
        run.FetchAndAppend(ListingAddress() + "tab=0&page=" + std::to_string(page) + "&q=" +
                               text::UrlEncode(keyword, true, true) + "&t=" + timestamp + "&_input_charset=utf-8",
                           ListingSource{0, keyword, page});
    }
}

// The pages a category run expects, read in one step on the GUI thread; only for the progress.
int PlannedCategoryPages(Toolkit& toolkit) {
    int ticked = 0;
    int pages = 0;
    toolkit.Invoke([&] {
        for (const auto& entry : CategoryTable()) {
            ticked += toolkit.IsTicked(entry.box) ? 1 : 0;
        }
        // A negative page count counts as 0. For example, 3 ticked boxes with a page count of 2
        // plan 6 pages.
        pages = std::max(0, PageCount(toolkit));
    });
    return ticked * pages;
}

void CollectByCategory(Toolkit& toolkit, Collection& run, bool planned) {
    // The plan is read only when a progress hook is set.
    if (planned) {
        run.Plan(PlannedCategoryPages(toolkit));
    }
    for (const auto& entry : CategoryTable()) {
        if (run.Cancelled()) {
            return;
        }
        // The tick and the page count are read as each entry is reached, so a change made during
        // the run counts from the next category.
        if (!toolkit.IsTicked(entry.box)) {
            continue;
        }
        const int pages = PageCount(toolkit);
        for (int page = 1; page <= pages && !run.Cancelled(); ++page) {
            run.FetchAndAppend(ListingAddress() + "o_cat_id=" + std::to_string(entry.categoryId) +
                                   "&page=" + std::to_string(page) + "&tab=0",
                               ListingSource{entry.categoryId, {}, page});
        }
    }
}

} // namespace

int CollectItems(Toolkit& toolkit, const CollectHooks& hooks) {
    Collection run(toolkit, hooks);
    // The keyword box decides the mode; category ticks are not read in keyword mode.
    if (toolkit.IsTicked(kKeywordBox)) {
        CollectByKeyword(toolkit, run);
    } else {
        CollectByCategory(toolkit, run, static_cast<bool>(hooks.progress));
    }
    // A cancelled run returns its rows without widening the result column.
    if (run.Cancelled()) {
        return run.Rows();
    }
    // RowCount counts every row in the list, not only this run's. With more than 14 rows, the
    // result column is set to width 81.
    if (toolkit.RowCount(kItemList) > 14) {
        toolkit.SetColumnWidth(kItemList, kColResult, 81);
    }
    return run.Rows();
}

} // namespace collect
