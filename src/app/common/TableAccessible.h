#pragma once

// A report-style tree view (one level of rows under its header) as a screen reader's table.
//
// Qt reads a QTreeView as a tree whose cells toggle the row's selection. This interface reads it
// as a table instead: its children are the header's cells and then the rows' cells, numbered as
// the tree view numbers them in the focus and selection events it sends itself, (row + 1) *
// columns + column, so that a reader told of a new current cell lands on that very cell. A cell
// the user can tick is a check box, checked as the model has it, and its toggle action ticks it
// through the model as a click on the box does. The other cells are plain cells; every cell has
// a set-focus action that makes its row the current and selected one. The table itself has a
// show-menu action that opens the view's menu as the Menu key does.
//
// Cells keep one interface each while their row stays where it is: the interfaces of rows that
// move (rows inserted or removed before them, a reset, a new layout) are dropped, and all of them
// go with the view's interface.

#include <QAccessible>

class QTreeView;

namespace app {

QAccessibleInterface* NewTableAccessible(QTreeView* view);

} // namespace app
