/*
 * Presents a QTreeView to accessibility clients as a flat table whose children are the header's
 * cells followed by the rows' cells. TableAccessible maps a child index to (row, column) with row
 * = index / columns - 1. It creates a HeaderCell or ItemCell the first time that child is asked
 * for, registers it with QAccessible and keeps its id in parts_, keyed by (row, column). Cells
 * hold only a guarded pointer to the view and their coordinates, and read everything else live
 * from the model, selection model and header, so a cell whose coordinates fall outside the model
 * reports itself invalid. The cache is pruned from the first affected row on by modelChange, by
 * the model connections made in Watch, and in the destructor.
 */
#include "app/common/TableAccessible.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace app {

namespace {

// A child of the table: a header cell (row -1) or a row's cell.
class TablePart : public QAccessibleInterface {
public:
    TablePart(QTreeView* view, int row, int column) : view_(view), row_(row), column_(column) {}

    int Row() const { return row_; }
    int Column() const { return column_; }
    const QTreeView* View() const { return view_; }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        // This is the top-level widget's QWindow, or null when the view is gone or that window has
        // no native window yet.
        return view_ != nullptr && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        // The table interface is looked up each time rather than stored, so a cell keeps no
        // pointer to it.
        return view_ != nullptr ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    // Cells are leaves: they have no children, and text set on them is ignored.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QAbstractItemModel* Model() const { return view_ != nullptr ? view_->model() : nullptr; }
    // Only the column is checked here, against the column count under the view's root; with 3
    // columns, columns 0 to 2 pass and 3 fails. ItemCell adds the row check.
    bool InColumns() const {
        return Model() != nullptr && column_ >= 0 && column_ < Model()->columnCount(view_->rootIndex());
    }

    QPointer<QTreeView> view_;
    const int row_;
    const int column_;
};

class HeaderCell : public TablePart {
public:
    using TablePart::TablePart;

    bool isValid() const override { return InColumns(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return {};
        }
        // The header cell is named by the model's horizontal header text for its column.
        return Model()->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // The section is measured in the header viewport's coordinates, so its x moves with
        // horizontal scrolling, and it spans the viewport's full height before being mapped to
        // screen coordinates.
        const QHeaderView* header = view_->header();
        const QRect section(header->sectionViewportPosition(column_), 0, header->sectionSize(column_),
                            header->viewport()->height());
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            return state;
        }
        // A hidden section has size 0, so it reads as invisible just as a hidden header does.
        state.invisible = !view_->header()->isVisible() || view_->header()->sectionSize(column_) <= 0;
        state.disabled = !view_->isEnabled();
        return state;
    }
};

class ItemCell : public TablePart, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    using TablePart::TablePart;

    // Rows are counted under the view's root, so only the top level of the model is reachable as
    // cells.
    bool isValid() const override { return InColumns() && row_ >= 0 && row_ < Model()->rowCount(view_->rootIndex()); }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        const QModelIndex index = Index();
        if (t == QAccessible::Name) {
            // A model can give a spoken name through AccessibleTextRole; the shown text is used
            // only when that is empty.
            const QString own = index.data(Qt::AccessibleTextRole).toString();
            return own.isEmpty() ? index.data(Qt::DisplayRole).toString() : own;
        }
        if (t == QAccessible::Description) {
            return index.data(Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // When the view gives no rectangle for the index, for example for a hidden column, the
        // cell reports no rectangle at all.
        const QRect shown = view_->visualRect(Index());
        if (!shown.isValid()) {
            return {};
        }
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    // A cell is a check box only when Tickable holds; otherwise it is a plain cell even if its
    // flags allow ticking.
    QAccessible::Role role() const override { return Tickable() ? QAccessible::CheckBox : QAccessible::Cell; }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            return state;
        }
        const QModelIndex index = Index();
        const QWidget* rows = view_->viewport();
        // The rows' viewport in screen coordinates; a valid cell scrolled out of it, or one with
        // an empty rect, reads as invisible.
        const QRect area(rows->mapToGlobal(QPoint(0, 0)), rows->size());
        state.invisible = !view_->isVisible() || !area.intersects(rect());
        const Qt::ItemFlags flags = index.flags();
        state.disabled = !(flags & Qt::ItemIsEnabled) || !view_->isEnabled();
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            // The view's selection mode maps onto the two selection states; single and no
            // selection set neither.
            state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        state.selected = isSelected();
        // Only the current index's own column is focused, not its whole row.
        state.focused = view_->hasFocus() && view_->currentIndex() == index;
        if (Tickable()) {
            state.checkable = true;
            // Only Qt::Checked reads as checked, so a partially checked box reads as unchecked.
            state.checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        if (t == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    // As a table's cell.
    bool isSelected() const override {
        // The selection is asked per cell, so with row selection every cell of a selected row
        // answers true.
        return isValid() && view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(Index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* table = this->table();
        // The header cells take child indices 0 to columns - 1, so child(column_) is this column's
        // header cell; for column 2 it is HeaderCell(-1, 2).
        QAccessibleInterface* header = table != nullptr ? table->child(column_) : nullptr;
        return header != nullptr ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The table is whatever interface the parent lookup returns for the view.
    QAccessibleInterface* table() const override { return parent(); }

    // What a reader can do with it: tick or untick it, or make its row the current one.
    QStringList actionNames() const override {
        if (!isValid()) {
            return {};
        }
        if (Tickable()) {
            // When the cell can be ticked, the toggle action comes first and set-focus second.
            return {toggleAction(), setFocusAction()};
        }
        return {setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        const QModelIndex index = Index();
        if (name == toggleAction() && Tickable()) {
            // As a click on the box: the model hears it as it hears the mouse.
            const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // Anything but Checked, partially checked included, becomes Checked, and the value
            // goes in as an int.
            Model()->setData(index, static_cast<int>(ticked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
        } else if (name == setFocusAction() && view_->selectionModel() != nullptr) {
            // The view takes the focus first. With NoSelection only the current index moves;
            // otherwise the cell's row becomes the only selection.
            view_->setFocus(Qt::OtherFocusReason);
            view_->selectionModel()->setCurrentIndex(index, view_->selectionMode() == QAbstractItemView::NoSelection
                                                                ? QItemSelectionModel::NoUpdate
                                                                : QItemSelectionModel::ClearAndSelect |
                                                                      QItemSelectionModel::Rows);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // Space is reported only for the toggle action of a tickable cell.
        return name == toggleAction() && Tickable() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    // Called only after isValid, which guarantees the view and the model exist, since Model() is
    // used unchecked.
    QModelIndex Index() const { return Model()->index(row_, column_, view_->rootIndex()); }
    bool Tickable() const {
        if (!isValid()) {
            return false;
        }
        const QModelIndex index = Index();
        // Both are needed: a cell flagged user-checkable but with no check-state value stays a
        // plain cell.
        return (index.flags() & Qt::ItemIsUserCheckable) && index.data(Qt::CheckStateRole).isValid();
    }
};

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // watch_ starts as a fresh object, and Watch connects to the view's current model if there is
    // one.
    explicit TableAccessible(QTreeView* view)
        : QAccessibleWidget(view, QAccessible::Table), view_(view), watch_(std::make_unique<QObject>()) {
        Watch();
    }

    // Deletes every cell interface this table registered, the header's included, so none outlives
    // it.
    ~TableAccessible() override { DropFrom(-1); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    // Besides taking the focus, the list opens its menu as the Menu key does.
    QStringList actionNames() const override {
        // The base class's actions, with show-menu added only while HasMenu holds.
        QStringList names = QAccessibleWidget::actionNames();
        if (HasMenu()) {
            names << showMenuAction();
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() && HasMenu()) {
            // A keyboard-reason context menu event at the view's top-left corner, with its local
            // and screen positions both given, is delivered synchronously to the view.
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), view_->mapToGlobal(QPoint(0, 0)));
            QCoreApplication::sendEvent(view_, &menu);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    // The children: the header's cells, then each row's.
    int childCount() const override {
        const int columns = columnCount();
        // With 4 rows and 3 columns this is (4 + 1) * 3 = 15; with no columns there are no
        // children, not even the rows'.
        return columns > 0 ? (rowCount() + 1) * columns : 0;
    }

    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (columns <= 0 || index < 0 || index >= childCount()) {
            return nullptr;
        }
        // With 3 columns, index 7 gives row 1, column 1, and index 2 gives row -1, the header's
        // column 2.
        const int row = index / columns - 1;
        const int column = index % columns;
        // A cached cell is returned by its id so that each (row, column) keeps one interface until
        // dropped.
        const auto known = parts_.find({row, column});
        if (known != parts_.end()) {
            return QAccessible::accessibleInterface(known->second);
        }
        TablePart* part = row < 0 ? static_cast<TablePart*>(new HeaderCell(view_, row, column))
                                  : static_cast<TablePart*>(new ItemCell(view_, row, column));
        // Registration gives the interface to QAccessible's cache; the id is kept so DropFrom can
        // delete it.
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(part);
        parts_.emplace(std::make_pair(row, column), id);
        return part;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // Interfaces that are not cells, cells of another view, or cells out of range get -1.
        const auto* part = dynamic_cast<const TablePart*>(child);
        const int columns = columnCount();
        if (part == nullptr || part->View() != view_ || !part->isValid() || columns <= 0) {
            return -1;
        }
        // The inverse of child(): row 1, column 1 with 3 columns gives 7, and header column 2
        // gives 2.
        return (part->Row() + 1) * columns + part->Column();
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (view_ == nullptr) {
            return nullptr;
        }
        const QPoint global(x, y);
        const QHeaderView* header = view_->header();
        // The header is hit-tested first in its own coordinates; the section is then found in the
        // header viewport's, and its logical index is the column whose header cell is returned.
        if (header->isVisible() && header->rect().contains(header->mapFromGlobal(global))) {
            const int section = header->logicalIndexAt(header->viewport()->mapFromGlobal(global));
            return section >= 0 ? child(section) : nullptr;
        }
        // Otherwise the cell under the point in the rows' viewport, if any.
        const QModelIndex index = view_->indexAt(view_->viewport()->mapFromGlobal(global));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        // There is a focused cell only while the view has the focus and a valid current index.
        if (view_ == nullptr || !view_->hasFocus() || !view_->currentIndex().isValid()) {
            return nullptr;
        }
        return cellAt(view_->currentIndex().row(), view_->currentIndex().column());
    }

    // As a table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }

    QAccessibleInterface* cellAt(int row, int column) const override {
        // Out-of-range coordinates, header row -1 included, give null; header cells are reached
        // only through child().
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
            return nullptr;
        }
        return child((row + 1) * columnCount() + column);
    }

    // Counts selected indexes, so one fully selected row of 3 columns counts 3.
    int selectedCellCount() const override { return static_cast<int>(SelectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : SelectedIndexes()) {
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column())) {
                cells.append(cell);
            }
        }
        return cells;
    }

    QString columnDescription(int column) const override {
        // Column descriptions are the model's horizontal header text for the default display role.
        return Model() != nullptr ? Model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        return Model() != nullptr ? Model()->headerData(row, Qt::Vertical).toString() : QString();
    }

    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return Model() != nullptr ? Model()->columnCount(view_->rootIndex()) : 0; }
    int rowCount() const override { return Model() != nullptr ? Model()->rowCount(view_->rootIndex()) : 0; }

    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (Selection() != nullptr) {
            // Only columns that are selected in every row are listed; both lists are sorted
            // because the selection model gives them in the order of its ranges.
            for (const QModelIndex& index : Selection()->selectedColumns()) {
                columns.append(index.column());
            }
        }
        std::sort(columns.begin(), columns.end());
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (Selection() != nullptr) {
            for (const QModelIndex& index : Selection()->selectedRows()) {
                rows.append(index.row());
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int column) const override {
        return Selection() != nullptr && Selection()->isColumnSelected(column, view_->rootIndex());
    }
    bool isRowSelected(int row) const override {
        return Selection() != nullptr && Selection()->isRowSelected(row, view_->rootIndex());
    }

    bool selectRow(int row) override {
        // Refused when there is no selection model, the row is out of range, nothing may be
        // selected, or the view selects whole columns.
        if (Selection() == nullptr || row < 0 || row >= rowCount() ||
            view_->selectionMode() == QAbstractItemView::NoSelection ||
            view_->selectionBehavior() == QAbstractItemView::SelectColumns) {
            return false;
        }
        // In single selection the row replaces what was selected; in any other mode it is added.
        const bool alone = view_->selectionMode() == QAbstractItemView::SingleSelection;
        // The index in column 0 with the Rows flag selects the whole row.
        Selection()->select(Model()->index(row, 0, view_->rootIndex()),
                            (alone ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                QItemSelectionModel::Rows);
        return true;
    }
    bool unselectRow(int row) override {
        if (Selection() == nullptr || row < 0 || row >= rowCount()) {
            return false;
        }
        // Deselecting is allowed whatever the selection mode.
        Selection()->select(Model()->index(row, 0, view_->rootIndex()),
                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    // The rows are what is selected, never a column.
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Told by the view; the model's own signals (Watch) cover the same while no reader listens.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        switch (event->modelChangeType()) {
        // A reset may come with a new model, so after dropping every cell Watch reconnects if the
        // model changed.
        case QAccessibleTableModelChangeEvent::ModelReset:
            DropFrom(-1);
            Watch();
            break;
        case QAccessibleTableModelChangeEvent::RowsInserted:
        case QAccessibleTableModelChangeEvent::RowsRemoved:
            // Rows from the first changed one on shift, so their cells go; the header and the rows
            // above stay.
            DropFrom(event->firstRow());
            break;
        case QAccessibleTableModelChangeEvent::ColumnsInserted:
        case QAccessibleTableModelChangeEvent::ColumnsRemoved:
            // Every child index depends on the column count, so all cells go, the header's too.
            DropFrom(-1);
            break;
        default:
            break;
        }
    }

private:
    bool HasMenu() const {
        // Only the Default and Custom policies deliver the context menu event the show-menu action
        // sends; a disabled view offers no menu.
        return view_ != nullptr && view_->isEnabled() &&
               (view_->contextMenuPolicy() == Qt::CustomContextMenu ||
                view_->contextMenuPolicy() == Qt::DefaultContextMenu);
    }
    QAbstractItemModel* Model() const { return view_ != nullptr ? view_->model() : nullptr; }
    QItemSelectionModel* Selection() const { return view_ != nullptr ? view_->selectionModel() : nullptr; }
    QModelIndexList SelectedIndexes() const {
        return Selection() != nullptr ? Selection()->selectedIndexes() : QModelIndexList();
    }

    // Drops the interfaces of the cells from `row` on (-1: the header's too).
    void DropFrom(int row) const {
        // erase hands back the next entry, so the loop advances only when it keeps one.
        // DropFrom(2) keeps rows -1, 0 and 1 and deletes the rest. parts_ is mutable so that the
        // const methods can update the cache.
        for (auto part = parts_.begin(); part != parts_.end();) {
            if (part->first.first >= row) {
                QAccessible::deleteAccessibleInterface(part->second);
                part = parts_.erase(part);
            } else {
                ++part;
            }
        }
    }

    // Follows the view's model: cells of rows that move go, as do all on a new model.
    void Watch() {
        // The same model keeps its existing connections, so repeat calls do not connect twice.
        if (Model() == watched_) {
            return;
        }
        // Replacing watch_ destroys the old context object, which ends every connection to the
        // previous model.
        watch_ = std::make_unique<QObject>();
        watched_ = Model();
        // With no model there is nothing to connect, and watch_ is left as a fresh, unconnected
        // object.
        if (watched_ == nullptr) {
            return;
        }
        QAbstractItemModel* model = watched_;
        QObject* context = watch_.get();
        // The lambdas capture this; their context object is owned by this table, so the
        // connections end with it.
        const auto all = [this] { DropFrom(-1); };
        const auto from = [this](const QModelIndex& parent, int first) {
            // Only changes under an invalid parent, the model's top level, drop cells.
            if (!parent.isValid()) {
                DropFrom(first);
            }
        };
        // Resets, layout changes, row moves and any column change drop every cell, the header's
        // too.
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, context, all);
        QObject::connect(model, &QAbstractItemModel::modelReset, context, all);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, context, all);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, context, all);
        QObject::connect(model, &QAbstractItemModel::columnsInserted, context, all);
        QObject::connect(model, &QAbstractItemModel::columnsRemoved, context, all);
        QObject::connect(model, &QAbstractItemModel::columnsMoved, context, all);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, context,
                         [from](const QModelIndex& parent, int first, int) { from(parent, first); });
        // Rows are dropped both before and after a removal, from its first row on.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, context,
                         [from](const QModelIndex& parent, int first, int) { from(parent, first); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context,
                         [from](const QModelIndex& parent, int first, int) { from(parent, first); });
    }

    QPointer<QTreeView> view_;
    // Keyed by (row, column), row -1 for the header.
    mutable std::map<std::pair<int, int>, QAccessible::Id> parts_;
    // Guarded so that it reads null once the model is destroyed, and a later Watch then sees the
    // view's model as new.
    QPointer<QAbstractItemModel> watched_;
    // The connections to the model end with it.
    std::unique_ptr<QObject> watch_;
};

} // namespace

// Each call builds a separate table interface with its own cell cache and model connections.
QAccessibleInterface* NewTableAccessible(QTreeView* view) {
    return new TableAccessible(view);
}

} // namespace app
