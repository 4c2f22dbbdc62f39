#pragma once

// One colour per application outcome, the same in the item list and the history window's chart:
// success green, failure red, a repeated application grey, the daily limit orange, no clear
// answer light grey.

#include <QColor>
#include <optional>
#include <string>

namespace app {

// The outcome's text colour in a list; nothing for a text that is no outcome (GBK).
std::optional<QColor> OutcomeTextColor(const std::string& outcome);
// The outcome's fill in a chart; "" is no clear answer.
QColor OutcomeFillColor(const std::string& outcome);

} // namespace app
