/*
 * Defaults for optional Toolkit operations: MessageBoxIf shows a box only when `wanted`, asked
 * through Invoke, says yes; notes and scrolling do nothing.
 */
#include "collect/Toolkit.h"

namespace collect {

bool Toolkit::MessageBoxIf(const std::function<bool()>& wanted, const std::string& text, const std::string& title) {
    bool show = false;
    Invoke([&] { show = wanted(); });
    if (show) {
        MessageBox(text, title);
    }
    return show;
}

void Toolkit::SetCellNote(const std::string&, int, int, const std::string&) {}
void Toolkit::ShowRow(const std::string&, int) {}

} // namespace collect
