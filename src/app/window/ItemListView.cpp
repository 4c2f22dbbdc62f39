#include "app/window/ItemListView.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "app/common/Accessibility.h"
#include "app/common/GbkQt.h"
#include "app/common/WindowStyle.h"
#include "app/window/ItemListModel.h"
#include "collect/Listing.h"

namespace app {

// At a fractional scale (1.25, 1.5) the list's edges fall between device pixels: the frame's left
// and top lines land on the pixel the list's own clip leaves out, and the header and the rows,
// drawn after the frame, round outwards over its bottom line. This sibling, one pixel larger each
// way, above the others and transparent to the mouse, draws the same frame once more on top.
class ListFrame : public QWidget {
public:
    ListFrame(ItemListView* view, QWidget* parent) : QWidget(parent), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void Follow() {
        if (!view_) {
            return;
        }
        setGeometry(view_->geometry().adjusted(-1, -1, 1, 1));
        setVisible(view_->isVisible());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!view_) {
            return;
        }
        QPainter painter(this);
        painter.translate(1, 1);
        view_->drawFrame(&painter);
    }

private:
    QPointer<ItemListView> view_;
};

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
    if (parent) {
        frame_ = new ListFrame(this, parent);
        frame_->Follow();
    }
    // Under the bare headers of an empty list there is nothing to scroll to: no bar then.
    const auto bars = [this] {
        setHorizontalScrollBarPolicy(model_->rowCount() == 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    };
    connect(model_, &QAbstractItemModel::modelReset, this, bars);
    connect(model_, &QAbstractItemModel::rowsInserted, this, bars);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, bars);
    bars();
    setAccessibleName(QStringLiteral("商品列表"));
    SetAccessibleDescription(this, Description());
    connect(model_, &QAbstractItemModel::dataChanged, this, &ItemListView::AnnounceChange);
}

QString ItemListView::Description() {
    return QStringLiteral("每行一件商品，行首的勾选框决定申请哪些商品；空格键勾选或取消当前行，"
                          "菜单键或右键打开列表菜单");
}

void ItemListView::MarkApplying(int row) {
    // Said before the cell changes, so that a reader told of the change hears both.
    const bool marked = row >= 0 && row < model_->Rows();
    SetAccessibleDescription(
        this,
        marked ? QStringLiteral("正在申请第 %1 行：%2").arg(row + 1).arg(FromGbkStart(model_->Cell(row, collect::kColTitle), kShownCellBytes))
               : Description());
    model_->SetApplyingRow(marked ? row : -1);
    if (marked) {
        ShowRow(row);
    }
}

void ItemListView::AnnounceChange(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    if (!QAccessible::isActive()) {
        return;
    }
    const bool tick = roles.contains(Qt::CheckStateRole);
    const bool shown = roles.isEmpty() || roles.contains(Qt::DisplayRole);
    if (!tick && !shown) {
        return;
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list != nullptr ? list->tableInterface() : nullptr;
    if (table == nullptr) {
        return;
    }
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            if (cell == nullptr) {
                continue;
            }
            if (tick && column == 0) {
                QAccessible::State changed;
                changed.checked = true;
                QAccessibleStateChangeEvent state(cell, changed);
                QAccessible::updateAccessibility(&state);
            }
            QAccessibleEvent name(cell, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&name);
            QAccessibleEvent description(cell, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&description);
        }
    }
}

ItemListView::~ItemListView() {
    delete frame_;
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

QPoint ItemListView::KeyboardMenuPoint() const {
    const QRect row = visualRect(currentIndex());
    if (row.isValid() && viewport()->rect().intersects(row)) {
        return QPoint(viewport()->rect().left() + 20, std::min(row.bottom(), viewport()->rect().bottom()));
    }
    return viewport()->rect().topLeft();
}

bool ItemListView::viewportEvent(QEvent* event) {
    // A right click shows its row as a left click does, before the menu opens on it.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(static_cast<QContextMenuEvent*>(event)->pos());
        if (index.isValid()) {
            QItemSelectionModel::SelectionFlags how = QItemSelectionModel::NoUpdate;
            if (!selectionModel()->isRowSelected(index.row(), QModelIndex())) {
                how = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
            }
            selectionModel()->setCurrentIndex(index, how);
            emit rightClicked();
        }
    }
    return QTreeView::viewportEvent(event);
}

bool ItemListView::event(QEvent* event) {
    // The Menu key's menu opens at the current row, not in the middle of the list.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard &&
        contextMenuPolicy() == Qt::CustomContextMenu) {
        emit customContextMenuRequested(KeyboardMenuPoint());
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void ItemListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint at = KeyboardMenuPoint();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(this, &menu);
        event->accept();
        return;
    }
    // Space ticks the current row whichever of its cells is current (Qt's own ticks only on the
    // tick's column, where Tab puts the list but a click on a title does not).
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            model_->SetTick(current.row(), model_->Tick(current.row()) != 1);
        }
        event->accept();
        return;
    }
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after.row() != before.row()) {
        emit currentMovedByKey(after.row());
    }
}

void ItemListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(viewport());
        DrawFocusFrame(painter, viewport()->rect(), palette(), 2);
    }
}

void ItemListView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void ItemListView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void ItemListView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    if (hasFocus()) {
        viewport()->update();
    }
}

void ItemListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FollowFrame();
}

void ItemListView::moveEvent(QMoveEvent* event) {
    QTreeView::moveEvent(event);
    FollowFrame();
}

void ItemListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // The controls made after the list are there by now: the frame goes above them too.
    FollowFrame();
}

void ItemListView::hideEvent(QHideEvent* event) {
    QTreeView::hideEvent(event);
    FollowFrame();
}

void ItemListView::FollowFrame() {
    if (frame_) {
        frame_->Follow();
    }
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit leftClicked();
    }
}

} // namespace app
