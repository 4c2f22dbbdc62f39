/*
 * Serves the stored applications as a table, loading rows lazily in pages of kPageSize. Reload
 * runs on construction and on each sort or filter change. It empties the model, then asks the
 * store for the matching count and the first page. data() requests any page it lacks and answers
 * nothing until FetchPage's reply fills pages_ and emits dataChanged. A generation counter, bumped
 * by each Reload, drops replies made for an older filter or sort, and pending_ keeps a page from
 * being asked for twice.
 */
#include "app/window/history/HistoryModel.h"

#include <QBrush>
#include <QDateTime>

#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/common/PlainToolTip.h"
#include "app/window/OutcomeColors.h"

namespace app {

namespace {

// The column index selects from this array and from kSortKeys, so both must keep the same order.
const char* const kHeaders[] = {"时间", "商品ID", "标题", "申请结果", "方式", "平台消息"};

const history::SortKey kSortKeys[] = {history::SortKey::kTime,  history::SortKey::kItemId,
                                      history::SortKey::kTitle, history::SortKey::kOutcome,
                                      history::SortKey::kPath,  history::SortKey::kMessage};

// kUnknown falls out of the switch to an empty cell.
std::string PathText(history::ApplyPath path) {
    switch (path) {
    case history::ApplyPath::kShort:
        return "直接申请";
    case history::ApplyPath::kQuestion:
        return "回答问题";
    case history::ApplyPath::kUnknown:
        break;
    }
    return "";
}

// The reply of Reload's query: the number of matching rows and the rows of page 0.
struct FirstPage {
    int total = 0;
    std::vector<history::ApplicationRow> rows;
};

} // namespace

HistoryModel::HistoryModel(history::HistoryStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {
    Reload();
}

std::vector<std::string> HistoryModel::Headers() {
    return {std::begin(kHeaders), std::end(kHeaders)};
}

std::vector<std::string> HistoryModel::Cells(const history::ApplicationRow& row) {
    // fromSecsSinceEpoch gives local time, so the text depends on the machine's time zone.
    const std::string time =
        ToGbk(QDateTime::fromSecsSinceEpoch(row.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return {time,
            row.itemId,
            row.title,
            row.outcome.empty() ? std::string("无明确答复") : row.outcome,
            PathText(row.path),
            row.message};
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // The total is reported before its pages arrive, so the view can scroll over rows not yet
    // loaded.
    return parent.isValid() ? 0 : total_;
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    // Only the display, tooltip and foreground roles are answered.
    if (!index.isValid() || index.row() >= total_ ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole)) {
        return {};
    }
    if (role == Qt::ForegroundRole && index.column() != kOutcome) {
        return {};
    }
    // If kPageSize were 100, row 250 would lie on page 2 at offset 50.
    const int page = index.row() / kPageSize;
    const auto found = pages_.find(page);
    if (found == pages_.end()) {
        // The cell stays empty for now; the dataChanged emitted by the reply makes the view ask
        // again.
        FetchPage(page);
        return {};
    }
    const auto offset = static_cast<std::size_t>(index.row() % kPageSize);
    // A page may come back shorter than expected, for example when rows were removed meanwhile, so
    // the offset is checked.
    if (offset >= found->second.size()) {
        return {};
    }
    if (role == Qt::ForegroundRole) {
        // The outcome in the main list's colours.
        const auto color = OutcomeTextColor(found->second[offset].outcome);
        return color ? QVariant(QBrush(*color)) : QVariant();
    }
    // The beginning only: a title may be a megabyte on one line (kShownCellBytes).
    const std::vector<std::string> cells = Cells(found->second[offset]);
    const std::string& cell = cells[static_cast<std::size_t>(index.column())];
    // The tooltip and the shown cell are cut at separate byte limits.
    return role == Qt::ToolTipRole ? PlainToolTip(FromGbkStart(cell, kToolTipGbkBytes))
                                   : QVariant(FromGbkStart(cell, kShownCellBytes));
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) {
        return {};
    }
    return FromGbk(kHeaders[section]);
}

void HistoryModel::sort(int column, Qt::SortOrder order) {
    // A column out of range is ignored, and the current order stays.
    if (column < 0 || column >= kColumnCount) {
        return;
    }
    // Sorting is done by the store: the key and direction are kept, and Reload fetches again.
    sort_ = {kSortKeys[column], order == Qt::DescendingOrder};
    Reload();
}

void HistoryModel::SetFilter(const history::ApplicationFilter& filter) {
    filter_ = filter;
    Reload();
}

void HistoryModel::Reload() {
    // The counter is bumped first, so any reply already on its way is dropped.
    const std::uint64_t generation = ++generation_;
    beginResetModel();
    total_ = 0;
    pages_.clear();
    // pending_ must be emptied too, because a dropped reply never erases its entry, and that page
    // would otherwise never be asked for again.
    pending_.clear();
    endResetModel();
    auto* store = &store_;
    RunHistoryQuery<FirstPage>(
        this,
        [store, filter = filter_, sort = sort_] {
            FirstPage first;
            first.total = store->CountApplications(filter);
            first.rows = store->Applications(filter, sort, 0, kPageSize);
            return first;
        },
        [this, generation](FirstPage first) {
            // A reply made before a later Reload is discarded.
            if (generation != generation_) {
                return;
            }
            // A second reset, because the row count goes from 0 to the total.
            beginResetModel();
            total_ = first.total;
            pages_[0] = std::move(first.rows);
            endResetModel();
            emit loaded();
        });
}

void HistoryModel::FetchPage(int page) const {
    // insert fails when the page is already pending, and then no second query starts.
    if (!pending_.insert(page).second) {
        return;
    }
    // data() is const, but the reply must fill the page cache, hence the const_cast.
    auto* self = const_cast<HistoryModel*>(this);
    auto* store = &store_;
    // The generation is taken now, so a Reload before the reply arrives makes it be dropped.
    const std::uint64_t generation = generation_;
    RunHistoryQuery<std::vector<history::ApplicationRow>>(
        self,
        [store, filter = filter_, sort = sort_, page] {
            return store->Applications(filter, sort, page * kPageSize, kPageSize);
        },
        [self, generation, page](std::vector<history::ApplicationRow> rows) {
            if (generation != self->generation_) {
                return;
            }
            self->pages_[page] = std::move(rows);
            self->pending_.erase(page);
            const int first = page * kPageSize;
            // The range is clamped to total_. With total 250 and pages of 100, page 2 covers rows
            // 200 to 249; a page past the total gives last < first and emits no dataChanged.
            const int last = std::min(self->total_, first + kPageSize) - 1;
            if (last >= first) {
                emit self->dataChanged(self->index(first, 0), self->index(last, kColumnCount - 1));
            }
            emit self->pageLoaded(page);
        });
}

} // namespace app
