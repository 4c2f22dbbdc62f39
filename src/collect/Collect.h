#pragma once

#include <string>

namespace collect {

class Toolkit;

// The collect button: keyword mode when the keyword box is ticked, else every ticked category of
// the table, each for the page count of the spinner; rows appended to the item list.
void CollectItems(Toolkit& toolkit);

// A left click into the item list: the selected row's picture, figures and link in the pane.
void ShowItemDetail(Toolkit& toolkit);

// Handlers of the category and list commands.
void OnSelectAllClicked(Toolkit& toolkit, int page);
void OnSelectAllRowsClicked(Toolkit& toolkit);
void OnClearListClicked(Toolkit& toolkit);

// Escapes &, <, >, " and ' for HTML text.
std::string HtmlEscape(const std::string& text);

} // namespace collect
