#pragma once

// Tooltips over the platform's texts. QToolTip renders anything that looks like HTML as rich text
// (tags, styles, images from local files); a title or message shown through this is escaped and
// wrapped so that exactly its characters appear.

#include <QString>

namespace app {

// Empty for an empty text, so that no tooltip shows.
QString PlainToolTip(const QString& text);

} // namespace app
