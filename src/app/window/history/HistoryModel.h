#pragma once

// Past applications for the history window: a table over the history file's query results,
// fetched a page at a time on the history thread as the view scrolls to them. Changing the
// filter or the order starts over.

#include <QAbstractTableModel>
#include <cstdint>
#include <map>
#include <set>

#include "history/HistoryStore.h"

namespace app {

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kPageSize = 200;
    enum Column { kTime, kItemId, kTitle, kOutcome, kPath, kMessage, kColumnCount };

    explicit HistoryModel(history::HistoryStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void SetFilter(const history::ApplicationFilter& filter);
    const history::ApplicationFilter& Filter() const { return filter_; }
    const history::ApplicationSort& Sort() const { return sort_; }
    // Rows matching the filter, as last counted.
    int Total() const { return total_; }
    // Asks the file again with the same filter and order.
    void Reload();

    // One row's cells as shown (GBK), for the CSV export.
    static std::vector<std::string> Cells(const history::ApplicationRow& row);
    static std::vector<std::string> Headers();

signals:
    // The count and the first page are in.
    void loaded();
    void pageLoaded(int page);

private:
    void FetchPage(int page) const;

    history::HistoryStore& store_;
    history::ApplicationFilter filter_;
    history::ApplicationSort sort_;
    int total_ = 0;
    std::uint64_t generation_ = 0;
    mutable std::map<int, std::vector<history::ApplicationRow>> pages_;
    mutable std::set<int> pending_;
};

} // namespace app
