#pragma once

// Rows of the item list: a tick and nine GBK cells each, kept exactly as written. Appended rows
// are announced to the views in batches, at most every few tens of milliseconds, so that a
// collection adding one row per event cycle does not relayout the whole list for every row; the
// cells of a row not yet announced are readable and writable at once.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>
#include <string>
#include <unordered_map>
#include <vector>

#include "collect/Listing.h"

namespace app {

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list as the program sees it, announced to the views or not.
    int Rows() const { return static_cast<int>(rows_.size()); }
    int Append();
    std::string Cell(int row, int column) const;
    void SetCell(int row, int column, const std::string& text);
    // The cell's tooltip instead of its text; on the title column it also greys the title.
    std::string Note(int row, int column) const;
    void SetNote(int row, int column, const std::string& note);
    int Tick(int row) const;
    void SetTick(int row, bool ticked);
    void Clear();

    // The row an apply run works on now (-1: none): its outcome cell shows kApplyingText until the
    // outcome replaces it or the mark moves on. The cell's text as the program reads it stays.
    void SetApplyingRow(int row);
    int ApplyingRow() const { return applying_; }
    static QString ApplyingText();
    // What a screen reader hears of a row whatever cell it is on: its tick, title and outcome.
    QString RowSummary(int row) const;

    // Announces every appended row now.
    void Flush();

private:
    bool Announced(int row) const { return row < shown_; }

    std::vector<collect::ItemRow> rows_;
    // Few rows carry notes: keyed by row * column count + column.
    std::unordered_map<long long, std::string> notes_;
    int shown_ = 0;
    int applying_ = -1;
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
};

} // namespace app
