#pragma once

// The one place where the program's GBK texts meet Qt's strings.

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/common/PlainToolTip.h"

namespace app {

QString FromGbk(std::string_view gbk);
std::string ToGbk(const QString& text);

// The beginning of a GBK text, at most `maxBytes` of it in whole characters, "…" after a cut: for
// showing a cell whose text may be far longer than any place (a title from the listing has no
// length limit), without decoding all of it.
QString FromGbkStart(std::string_view gbk, std::size_t maxBytes);
// What a list cell shows of its text: the view lays out all it is given on every repaint, and no
// column is this wide.
inline constexpr std::size_t kShownCellBytes = 2048;
// Enough of a text for all its tooltip shows (PlainToolTip's kToolTipMaxChars; a character takes
// at most four bytes).
inline constexpr std::size_t kToolTipGbkBytes = 4 * static_cast<std::size_t>(kToolTipMaxChars);
// What a label shows of its text at most: all its tooltip shows, far more than any label is wide.
// A label lays out, compares and hands its text to the screen reader whole, on every repaint.
inline constexpr std::size_t kShownLabelBytes = kToolTipGbkBytes;

// The beginning of a GBK markup text: every tag of it, and of the text between them the first
// `maxVisible` characters (an entity counting one), "…" at the end after a cut. Whole when it has
// no more; the rest is only looked through for its tags, not decoded.
QString FromGbkHtmlStart(std::string_view html, std::size_t maxVisible);
// What a markup label shows of its text at most (as many characters as its tooltip shows, twice).
inline constexpr std::size_t kShownHtmlChars = 2 * static_cast<std::size_t>(kToolTipMaxChars);

} // namespace app
