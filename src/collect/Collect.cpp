#include "collect/Collect.h"

#include "collect/CategoryTable.h"
#include "collect/Listing.h"
#include "collect/Toolkit.h"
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

// The listing uses the store's cookies: the request passes no cookie text.
void FetchAndAppend(Toolkit& toolkit, const std::string& url) {
    AppendListingItems(toolkit, text::UpToNul(session::WebRequest(url)));
}

void CollectByKeyword(Toolkit& toolkit) {
    const int pages = PageCount(toolkit);
    for (int page = 1; page <= pages; ++page) {
        // The keyword is read for every page, so an edit during the run counts from the next page.
        const std::string keyword = text::UrlEncode(toolkit.Text(kKeywordEdit), true, true);
        const std::string timestamp = session::TimestampText();
        FetchAndAppend(toolkit, ListingAddress() + "tab=0&page=" + std::to_string(page) + "&q=" + keyword +
                                    "&t=" + timestamp + "&_input_charset=utf-8");
    }
}

void CollectByCategory(Toolkit& toolkit) {
    for (const auto& entry : CategoryTable()) {
        if (!toolkit.IsTicked(entry.box)) {
            continue;
        }
        const int pages = PageCount(toolkit);
        for (int page = 1; page <= pages; ++page) {
            FetchAndAppend(toolkit, ListingAddress() + "o_cat_id=" + std::to_string(entry.categoryId) +
                                        "&page=" + std::to_string(page) + "&tab=0");
        }
    }
}

} // namespace

void CollectItems(Toolkit& toolkit) {
    if (toolkit.IsTicked(kKeywordBox)) {
        CollectByKeyword(toolkit);
    } else {
        CollectByCategory(toolkit);
    }
    if (toolkit.RowCount(kItemList) > 14) {
        toolkit.SetColumnWidth(kItemList, kColResult, 81);
    }
}

} // namespace collect
