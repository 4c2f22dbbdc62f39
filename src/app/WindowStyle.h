#pragma once

class QWidget;

namespace app {

// The windows' text: 9 pt "宋体" as the controls were laid out for (12 pixels, so the fixed
// control sizes hold on any screen), falling back to Verdana or an installed CJK font.
void ApplyWindowFont(QWidget* window);

} // namespace app
