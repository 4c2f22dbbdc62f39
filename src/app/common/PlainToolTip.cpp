#include "app/common/PlainToolTip.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace app {

namespace {

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// A line may end after these (a space, closing and separating punctuation)...
bool BreaksAfter(QChar c) {
    return c.isSpace() || QStringLiteral("，。；：、！？）】」』》〉,.;:!?)]}").contains(c);
}

// ...or before these (opening brackets).
bool BreaksBefore(QChar c) {
    return QStringLiteral("（【「『《〈([{").contains(c);
}

int Columns(char32_t c) {
    return IsWide(c) ? 2 : 1;
}

int Columns(const QString& line) {
    int columns = 0;
    for (const char32_t c : line.toUcs4()) {
        columns += Columns(c);
    }
    return columns;
}

// Where to end the first piece of `line`, which is longer than the limit: the last sensible place
// within the limit, else the last place the Unicode line-breaking rules allow (between two CJK
// characters, not inside a Latin word), else at the limit itself, never inside a surrogate pair.
qsizetype PieceEnd(const QString& line) {
    qsizetype limit = 0;
    int columns = 0;
    for (const char32_t c : line.toUcs4()) {
        columns += Columns(c);
        if (columns > kToolTipColumns) {
            break;
        }
        limit += c > 0xFFFF ? 2 : 1;
    }
    // Not so early that the piece is short: within its last third.
    const qsizetype earliest = limit * 2 / 3;
    for (qsizetype end = limit; end > earliest; --end) {
        if (BreaksAfter(line.at(end - 1)) || BreaksBefore(line.at(end))) {
            return end;
        }
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
    finder.setPosition(limit);
    if (finder.isAtBoundary() || finder.toPreviousBoundary() > earliest) {
        return finder.position();
    }
    return std::max<qsizetype>(limit, 1);
}

} // namespace

QStringList ToolTipLines(const QString& text) {
    QStringList lines;
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QString line : normalised.split(QLatin1Char('\n'))) {
        while (Columns(line) > kToolTipColumns) {
            const qsizetype end = PieceEnd(line);
            // The space a line is broken at is not shown at either end.
            const bool atSpace = line.at(end - 1).isSpace();
            lines << line.left(atSpace ? end - 1 : end);
            line = line.mid(end);
        }
        lines << line;
    }
    return lines;
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // pre: the tooltip keeps runs of spaces and never wraps; the lines are broken above.
    return QStringLiteral("<p style=\"white-space:pre\">") +
           ToolTipLines(text).join(QLatin1Char('\n')).toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace app
