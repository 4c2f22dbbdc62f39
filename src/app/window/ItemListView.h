#pragma once

// The report-style item list: a tick box in front of each row, nine columns of which the last six
// are zero wide and only carry data.

#include <QPointer>
#include <QTreeView>
#include <vector>

namespace app {

class ItemListModel;
class ListFrame;

class ItemListView : public QTreeView {
    Q_OBJECT

public:
    explicit ItemListView(QWidget* parent = nullptr);
    ~ItemListView() override;

    ItemListModel& Model() const { return *model_; }
    // The first selected row, -1 when none.
    int SelectedRow() const;
    // Every selected row, in order.
    std::vector<int> SelectedRows() const;
    // Scrolls so that the row is in view (announcing appended rows first), leaving the selection.
    void ShowRow(int row);
    // Scrolls to the first ticked row, if any.
    void ShowFirstTicked();
    // Marks the row an apply run works on now and scrolls it into view; -1 takes the mark away.
    // A screen reader hears the row's outcome cell change and the list's description say so.
    void MarkApplying(int row);
    // What the list says of itself to a screen reader when no run is going.
    static QString Description();

    // Where the menu of the keys (the Menu key, Shift+F10) opens, in the rows area: below the
    // current row, or at the top left when there is none in view.
    QPoint KeyboardMenuPoint() const;

signals:
    // A left click inside the rows area, after the selection has followed it.
    void leftClicked();
    // A right click on a row, after the row has become the current one and before the menu opens.
    void rightClicked();
    // A key moved the current row to `row` (arrows, page keys, Home and End, typing a title).
    void currentMovedByKey(int row);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // With the focus here, a frame inside the border says so, rows or none.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The frame stays put while the rows scroll under it.
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ListFrame;
    void FollowFrame();
    // Tells a screen reader of ticks and outcome marks that changed in the model.
    void AnnounceChange(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    ItemListModel* model_;
    // Draws the list's frame again on top, a sibling (none without a parent). It goes with the
    // list; the parent may have deleted it already when it deletes its children.
    QPointer<ListFrame> frame_;
};

} // namespace app
