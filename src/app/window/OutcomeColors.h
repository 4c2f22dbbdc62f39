#pragma once

// One colour per application outcome, the same in the item list and the history window's chart:
// success green, failure red, a repeated application grey, the daily limit orange, no clear
// answer light grey. Every text colour reads at 4.5:1 or more on a white background.

#include <QColor>
#include <optional>
#include <string>

namespace app {

// The outcome's text colour in a list; nothing for a text that is no outcome (GBK).
std::optional<QColor> OutcomeTextColor(const std::string& outcome);
// The outcome's fill in a chart; "" is no clear answer.
QColor OutcomeFillColor(const std::string& outcome);
// The title colour of an item applied for before.
QColor AppliedBeforeTextColor();
// The contrast ratio of two colours (1 to 21), as accessibility guidelines define it.
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace app
