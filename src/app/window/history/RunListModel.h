#pragma once

// The apply runs for the history window, newest first: when, which program ran it (the window or
// the unattended run), how many items its list held, how many it applied for, each outcome's
// count and how it ended.

#include <QAbstractTableModel>
#include <vector>

#include "history/HistoryStore.h"

namespace app {

class RunListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kStarted, kKind, kCollected, kApplied, kOutcomes, kEnding, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void SetRuns(std::vector<history::RunRow> runs);
    const std::vector<history::RunRow>& Runs() const { return runs_; }

    // One cell as shown.
    static QString CellText(const history::RunRow& run, int column);
    static QString EndingText(const history::RunRow& run);

private:
    std::vector<history::RunRow> runs_;
};

} // namespace app
