#pragma once

// Windows on screens smaller than they are: at a large scale (QT_SCALE_FACTOR=2 on a 1280×1024
// screen leaves 640×512) a window of fixed size would stand partly off the screen, its buttons
// out of reach. These keep each window's frame within its screen's available area.

#include <QMargins>
#include <QRect>

class QScrollArea;
class QWidget;

namespace app {

// The frame the window manager puts around `window`: its own once shown, before that a usual
// title bar and border (none on a platform without a window manager).
QMargins FrameMarginsOf(const QWidget* window);

// Where the window's inside may lie so that its frame is within the available area of its
// screen (the parent's screen for a window not yet shown).
QRect RoomFor(const QWidget* window);

// A window of fixed size whose controls stand at fixed places: when the room is smaller, its
// controls move, places kept, onto a canvas in a scroll area that the window shrinks to, and the
// area follows the keyboard focus. Call once every control is made. Returns the area, or null
// when the window fits as it is.
QScrollArea* ScrollWhenLarger(QWidget* window);

// No larger than the room and moved into it; after it is shown, once more with the frame the
// window manager gave it. A window that is not moved (a dialog placed over its parent by Qt)
// keeps its place until then.
void KeepOnScreen(QWidget* window);

} // namespace app
