/*
 * Hands one listing page to the history store and returns one note per row. The page's items are
 * queued for writing together with their category or keyword. Their ids are then looked up for
 * their last application, giving a note for each row that has one and an empty string for the
 * rest.
 */
#include "collect/PageHistory.h"

#include "history/HistoryStore.h"

namespace collect {

std::vector<std::string> RecordListingPage(history::HistoryStore& store, const ListingSource& source,
                                           const std::vector<ItemRow>& rows) {
    std::vector<history::ItemRecord> items;
    std::vector<std::string> ids;
    items.reserve(rows.size());
    ids.reserve(rows.size());
    for (const ItemRow& row : rows) {
        const auto& c = row.cells;
        items.push_back(
            {c[kColId], c[kColTitle], c[kColPrice], c[kColUnits], c[kColApplicants], c[kColUrl], c[kColPicture]});
        ids.push_back(c[kColId]);
    }
    history::ItemSource from;
    // A nonzero category id marks a category listing; otherwise the keyword is recorded as the
    // source.
    if (source.categoryId != 0) {
        from.categoryId = std::to_string(source.categoryId);
    } else {
        from.keyword = source.keyword;
    }
    // The page's write goes to the store's thread; the notes need only the applications.
    store.QueueItems(std::move(items), std::move(from));

    const auto last = store.LastApplications(ids);
    std::vector<std::string> notes(rows.size());
    // notes line up with rows by index; the loop is skipped when no id was found.
    for (std::size_t i = 0; i < rows.size() && !last.empty(); ++i) {
        const auto found = last.find(ids[i]);
        if (found != last.end()) {
            notes[i] = history::PastApplicationNote(found->second);
        }
    }
    return notes;
}

} // namespace collect
