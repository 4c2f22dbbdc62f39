/*
 * Keeps the item rows as GBK strings in rows_, plus per-cell notes in a sparse map, and serves
 * them to Qt views through the table-model interface. Append adds to rows_ at once, but views
 * learn of new rows only when Flush calls beginInsertRows and endInsertRows. So rowCount and data
 * see shown_ rows, while Cell, SetCell and the other program-side calls see every row. Setters
 * emit dataChanged only for rows already announced. The applying_ row shows ApplyingText in its
 * outcome cell until SetCell writes that cell or the mark moves.
 */
#include "app/window/ItemListModel.h"

#include "app/common/GbkQt.h"
#include "app/common/PlainToolTip.h"

#include <QBrush>

#include "app/window/OutcomeColors.h"

namespace app {

namespace {

// Rows appended within this many milliseconds of the last flush wait for the single-shot timer, so
// a burst of appends becomes one insertion.
constexpr int kFlushIntervalMs = 40;

// Computed in long long so that a large row times the column count cannot overflow int; each
// in-range column gives its own key within a row.
long long NoteKey(int row, int column) {
    return static_cast<long long>(row) * collect::kItemColumnCount + column;
}

} // namespace

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {
    // Append starts the timer only when it is idle, so the first deferred append sets the deadline
    // for the whole batch.
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &ItemListModel::Flush);
    sinceFlush_.start();
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    // Rows appended since the last Flush are not counted yet.
    return parent.isValid() ? 0 : shown_;
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : collect::kItemColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    // Rows past shown_ exist in rows_, but views must not see them before their insertion is
    // announced.
    if (!index.isValid() || index.row() >= shown_) {
        return {};
    }
    const collect::ItemRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::ToolTipRole) {
        // A note, when present, replaces the cell's own text as the tooltip; either is decoded
        // only up to kToolTipGbkBytes.
        const auto note = notes_.find(NoteKey(index.row(), index.column()));
        return PlainToolTip(
            FromGbkStart(note != notes_.end() ? note->second : row.cells[index.column()], kToolTipGbkBytes));
    }
    if (role == Qt::DisplayRole) {
        // The mark changes only what is displayed; Cell still returns the stored outcome.
        if (index.row() == applying_ && index.column() == collect::kColResult) {
            return ApplyingText();
        }
        return FromGbkStart(row.cells[index.column()], kShownCellBytes);
    }
    if (role == Qt::AccessibleTextRole && index.column() == 0) {
        return FromGbk(row.cells[0]) + (row.ticked ? QStringLiteral(" 已勾选") : QStringLiteral(" 未勾选"));
    }
    if (role == Qt::AccessibleDescriptionRole) {
        return RowSummary(index.row());
    }
    // SetNote erases empty notes, so any entry found here means a real note, and the title is
    // greyed.
    if (role == Qt::ForegroundRole && index.column() == collect::kColTitle &&
        notes_.count(NoteKey(index.row(), index.column()))) {
        return QBrush(AppliedBeforeTextColor());
    }
    if (role == Qt::ForegroundRole && index.column() == collect::kColResult) {
        if (const auto color = OutcomeTextColor(row.cells[index.column()])) {
            return QBrush(*color);
        }
        return {};
    }
    if (role == Qt::CheckStateRole && index.column() == 0) {
        return row.ticked ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the tick on column 0 is writable; every other edit is refused.
    if (!index.isValid() || index.row() >= shown_ || index.column() != 0 || role != Qt::CheckStateRole) {
        return false;
    }
    SetTick(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= collect::kItemColumnCount) {
        return {};
    }
    return FromGbk(collect::ItemColumnAt(section).header);
}

int ItemListModel::Append() {
    rows_.emplace_back();
    // Example: appends 5, 10 and 30 ms after a flush all wait for the timer started at 5 ms, and
    // the three rows are inserted together at 45 ms.
    if (sinceFlush_.elapsed() >= kFlushIntervalMs) {
        Flush();
    } else if (!flushTimer_.isActive()) {
        flushTimer_.start(kFlushIntervalMs);
    }
    // The new row's index can be used at once with SetCell and SetTick, before views see the row.
    return static_cast<int>(rows_.size()) - 1;
}

std::string ItemListModel::Cell(int row, int column) const {
    if (row < 0 || row >= Rows() || column < 0 || column >= collect::kItemColumnCount) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)].cells[column];
}

void ItemListModel::SetCell(int row, int column, const std::string& text) {
    if (row < 0 || row >= Rows() || column < 0 || column >= collect::kItemColumnCount) {
        return;
    }
    rows_[static_cast<std::size_t>(row)].cells[column] = text;
    // Writing the outcome ends the mark, so the new text shows instead of ApplyingText.
    if (row == applying_ && column == collect::kColResult) {
        applying_ = -1;
    }
    // A note speaks of the text it was given with: a new outcome makes an old reason stale.
    notes_.erase(NoteKey(row, column));
    // Unannounced rows need no signal: when Flush inserts them, views read them fresh.
    if (Announced(row)) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
    }
}

std::string ItemListModel::Note(int row, int column) const {
    const auto note = notes_.find(NoteKey(row, column));
    return note != notes_.end() ? note->second : std::string();
}

void ItemListModel::SetNote(int row, int column, const std::string& note) {
    if (row < 0 || row >= Rows() || column < 0 || column >= collect::kItemColumnCount) {
        return;
    }
    if (note.empty()) {
        notes_.erase(NoteKey(row, column));
    } else {
        notes_[NoteKey(row, column)] = note;
    }
    if (Announced(row)) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::ToolTipRole, Qt::ForegroundRole});
    }
}

int ItemListModel::Tick(int row) const {
    if (row < 0 || row >= Rows()) {
        return -1;
    }
    return rows_[static_cast<std::size_t>(row)].ticked ? 1 : 0;
}

void ItemListModel::SetTick(int row, bool ticked) {
    if (row < 0 || row >= Rows()) {
        return;
    }
    collect::ItemRow& r = rows_[static_cast<std::size_t>(row)];
    // Without this check, an unchanged tick would still emit a signal, and AnnounceChange would
    // tell the screen reader of it.
    if (r.ticked == ticked) {
        return;
    }
    r.ticked = ticked;
    if (Announced(row)) {
        const QModelIndex cell = index(row, 0);
        emit dataChanged(cell, cell, {Qt::CheckStateRole});
    }
}

void ItemListModel::Clear() {
    // The reset also covers rows that were appended but not yet announced.
    flushTimer_.stop();
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    notes_.clear();
    shown_ = 0;
    applying_ = -1;
    endResetModel();
}

QString ItemListModel::ApplyingText() {
    return QStringLiteral("申请中…");
}

void ItemListModel::SetApplyingRow(int row) {
    // Any out-of-range row clears the mark rather than pointing it at a missing row.
    if (row < -1 || row >= Rows()) {
        row = -1;
    }
    const int before = applying_;
    applying_ = row;
    // The old row loses ApplyingText and the new one gains it, so both cells are refreshed.
    for (const int changed : {before, row}) {
        if (changed >= 0 && Announced(changed)) {
            const QModelIndex cell = index(changed, collect::kColResult);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
        }
    }
}

QString ItemListModel::RowSummary(int row) const {
    if (row < 0 || row >= Rows()) {
        return {};
    }
    const collect::ItemRow& r = rows_[static_cast<std::size_t>(row)];
    QString summary = r.ticked ? QStringLiteral("已勾选") : QStringLiteral("未勾选");
    summary += QStringLiteral("（空格键切换）；商品名称：") + FromGbkStart(r.cells[collect::kColTitle], kShownCellBytes);
    const QString outcome = row == applying_ ? ApplyingText() : FromGbk(r.cells[collect::kColResult]);
    if (!outcome.isEmpty()) {
        summary += QStringLiteral("；结果：") + outcome;
    }
    const auto note = notes_.find(NoteKey(row, collect::kColResult));
    // While the row is being applied, the note belongs to the outcome about to be replaced, so it
    // is left out.
    if (note != notes_.end() && row != applying_) {
        summary += QStringLiteral("（") + FromGbk(note->second) + QStringLiteral("）");
    }
    return summary;
}

void ItemListModel::Flush() {
    flushTimer_.stop();
    sinceFlush_.restart();
    // Even with nothing new, the clock restarts, so the next Append within the interval waits for
    // the timer.
    if (shown_ >= Rows()) {
        return;
    }
    // Every row from shown_ to the end is inserted in one batch.
    beginInsertRows(QModelIndex(), shown_, Rows() - 1);
    shown_ = Rows();
    endInsertRows();
}

} // namespace app
