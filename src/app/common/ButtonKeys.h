#pragma once

class QWidget;

namespace app {

// Enter (either key) presses the focused push button of `window`, as Space does, for every push
// button it holds now. Outside a dialog Qt's buttons take only Space.
void PressButtonsOnEnter(QWidget* window);

} // namespace app
