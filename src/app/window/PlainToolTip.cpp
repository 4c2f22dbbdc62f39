#include "app/window/PlainToolTip.h"

namespace app {

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // pre-wrap keeps runs of spaces and line breaks, and still wraps a long title.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace app
