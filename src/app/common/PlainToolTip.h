#pragma once

// Tooltips over texts from outside (the platform's titles and messages, systemctl's and the
// keyring's words). QToolTip renders anything that looks like HTML as rich text (tags, styles,
// images from local files), and wraps rich text to a width of its own choosing, which breaks a
// short Chinese text before its last character ("申请成\n功"). A text shown through this is
// escaped, so that exactly its characters appear, and is never wrapped by the tooltip: a line
// longer than kToolTipColumns is broken here, after a space or punctuation where there is one.
// A title from the listing has no length limit: a tooltip shows its first kToolTipMaxChars
// characters only, then "…", and costs in proportion to that.

#include <QString>

namespace app {

// Columns of one line, a wide (CJK, full-width) character counting two.
inline constexpr int kToolTipColumns = 100;
// UTF-16 units of a text a tooltip shows at most (20 lines of CJK): Qt lays a rich-text tooltip
// out whole when it shows it, and one of 3000 characters took longer than a frame (60 ms).
inline constexpr int kToolTipMaxChars = 1000;

// Empty for an empty text, so that no tooltip shows.
QString PlainToolTip(const QString& text);

// The lines a text is shown in: its own lines, each longer one broken into pieces of at most
// kToolTipColumns columns; a text longer than kToolTipMaxChars cut there, "…" after it.
QStringList ToolTipLines(const QString& text);

} // namespace app
