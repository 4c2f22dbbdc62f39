#include "app/common/PlainToolTip.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>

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

// The character at `i` and how many UTF-16 units it takes (a lone surrogate counts as one).
char32_t CharAt(QStringView text, qsizetype i, qsizetype* units) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    *units = 1;
    return text[i].unicode();
}

// At most kToolTipMaxChars UTF-16 units of `text`, never half a surrogate pair, "…" after a cut.
QString Capped(const QString& text) {
    if (text.size() <= kToolTipMaxChars) {
        return text;
    }
    qsizetype keep = kToolTipMaxChars;
    if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

// Breaks one line into pieces of at most kToolTipColumns columns. Each piece ends at the last
// sensible place within the limit, else at the last place the Unicode line-breaking rules allow
// (between two CJK characters, not inside a Latin word), else at the limit itself, never inside a
// surrogate pair. Every character is looked at a bounded number of times, so a long line costs
// in proportion to its length.
void BreakLine(const QString& line, QStringList& lines) {
    std::optional<QTextBoundaryFinder> finder; // made once, when a line first needs it
    qsizetype start = 0;
    for (;;) {
        qsizetype limit = start;
        int columns = 0;
        bool fits = true;
        for (qsizetype i = start; i < line.size();) {
            qsizetype units = 1;
            columns += Columns(CharAt(line, i, &units));
            if (columns > kToolTipColumns) {
                fits = false;
                break;
            }
            i += units;
            limit = i;
        }
        if (fits) {
            lines << line.mid(start);
            return;
        }
        // Not so early that the piece is short: within its last third.
        const qsizetype earliest = start + (limit - start) * 2 / 3;
        qsizetype end = -1;
        for (qsizetype at = limit; at > earliest; --at) {
            if (BreaksAfter(line.at(at - 1)) || BreaksBefore(line.at(at))) {
                end = at;
                break;
            }
        }
        if (end < 0) {
            if (!finder) {
                finder.emplace(QTextBoundaryFinder::Line, line);
            }
            finder->setPosition(limit);
            if (finder->isAtBoundary() || finder->toPreviousBoundary() > earliest) {
                end = finder->position();
            } else {
                end = std::max<qsizetype>(limit, start + 1);
            }
        }
        // The space a line is broken at is not shown at either end.
        const bool atSpace = line.at(end - 1).isSpace();
        lines << line.mid(start, (atSpace ? end - 1 : end) - start);
        start = end;
    }
}

} // namespace

QStringList ToolTipLines(const QString& text) {
    QStringList lines;
    QString normalised = Capped(text);
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        BreakLine(line, lines);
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
