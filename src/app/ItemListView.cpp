/*
 * Shows ItemListModel as a flat, read-only tree view that selects whole rows, with column widths
 * taken from the collect column table. It reports the topmost selected row and each release of the
 * left mouse button.
 */
#include "app/ItemListView.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "app/ItemListModel.h"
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

// Returns the lowest row number among the selected rows, whatever order they were picked in, or -1
// when nothing is selected.
int ItemListView::SelectedRow() const {
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first, so listeners of leftClicked see the selection as the release
    // left it.
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit leftClicked();
    }
}

} // namespace app
