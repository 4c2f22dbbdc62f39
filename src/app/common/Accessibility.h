#pragma once

// What a screen reader is told about the windows beyond what Qt says by itself: top-level windows
// are frames (Qt calls a plain QWidget window a "filler"), decoration is a separator, the item list
// is a table whose tick cells are check boxes (TableAccessible.h), and every description is plain
// text (Qt falls back on the tooltip, which may be markup).

#include <QAccessible>
#include <QString>

class QWidget;

namespace app {

// Once per program; the windows call it as they are made, before they set any tooltip.
void InstallAccessibility();

// A description of the widget's own, kept when its tooltip changes later.
void SetAccessibleDescription(QWidget* widget, const QString& description);

// Drawn only: read as a separator, not as its text.
void MarkDecoration(QWidget* widget);

// A label read in that role, by its accessible name and description alone (not its text).
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// The text a markup text shows.
QString PlainText(const QString& text);

} // namespace app
