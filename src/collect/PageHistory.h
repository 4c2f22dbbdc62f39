#pragma once

// A listing page in the history: its items kept, and what the list shows of the items applied for
// before.

#include <string>
#include <vector>

#include "collect/Collect.h"
#include "collect/Listing.h"

namespace history {
class HistoryStore;
}

namespace collect {

// Hands the page's items to the store's thread (one transaction there) and gives the title note of each row: the last
// outcome and its date for an item applied for before, "" for the others.
std::vector<std::string> RecordListingPage(history::HistoryStore& store, const ListingSource& source,
                                           const std::vector<ItemRow>& rows);

} // namespace collect
