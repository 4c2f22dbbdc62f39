#include "app/window/ItemListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

#include "app/window/ItemListModel.h"
#include "collect/Listing.h"

namespace app {

ItemListView::ItemListView(QWidget* parent) : QTreeView(parent), model_(new ItemListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    head->setMinimumSectionSize(0);
    for (int c = 0; c < collect::kItemColumnCount; ++c) {
        head->resizeSection(c, collect::ItemColumnAt(c).width);
    }
}

int ItemListView::SelectedRow() const {
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

std::vector<int> ItemListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ItemListView::ShowRow(int row) {
    if (row < 0 || row >= model_->Rows()) {
        return;
    }
    model_->Flush();
    scrollTo(model_->index(row, collect::kColNumber));
}

void ItemListView::ShowFirstTicked() {
    for (int row = 0; row < model_->Rows(); ++row) {
        if (model_->Tick(row) == 1) {
            ShowRow(row);
            return;
        }
    }
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit leftClicked();
    }
}

} // namespace app
