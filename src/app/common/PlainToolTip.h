#pragma once

// Tooltips over texts from outside (the platform's titles and messages, systemctl's and the
// keyring's words). QToolTip renders anything that looks like HTML as rich text (tags, styles,
// images from local files), and wraps rich text to a width of its own choosing, which breaks a
// short Chinese text before its last character ("申请成\n功"). A text shown through this is
// escaped, so that exactly its characters appear, and is never wrapped by the tooltip: a line
// longer than kToolTipColumns is broken here, after a space or punctuation where there is one.

#include <QString>

namespace app {

// Columns of one line, a wide (CJK, full-width) character counting two.
inline constexpr int kToolTipColumns = 100;

// Empty for an empty text, so that no tooltip shows.
QString PlainToolTip(const QString& text);

// The lines a text is shown in: its own lines, each longer one broken into pieces of at most
// kToolTipColumns columns.
QStringList ToolTipLines(const QString& text);

} // namespace app
