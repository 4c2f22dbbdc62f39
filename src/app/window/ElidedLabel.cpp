#include "app/window/ElidedLabel.h"

#include "app/common/PlainToolTip.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <vector>

namespace app {

namespace {

constexpr char kElidedProperty[] = "quorvaneElided";

// A text longer than this is measured by its beginning only, and is cut short in any case: a
// title from the listing may be a megabyte on one line, and laying it all out on every repaint
// stalls the window. No label of the window is wide enough to show this many characters.
constexpr int kMeasuredChars = 512;

class ElideFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || event->type() != QEvent::Paint) {
            return false;
        }
        const QRect place = label->contentsRect();
        const QString text = label->text();
        // Worked out again only when the text, the width or the font has changed.
        const bool same = text.size() == text_.size() && (text.constData() == text_.constData() || text == text_);
        if (!same || place.width() != width_ || label->font() != font_) {
            text_ = text;
            width_ = place.width();
            font_ = label->font();
            const QFontMetrics metrics = label->fontMetrics();
            const bool cut = text.size() > kMeasuredChars;
            const QString measured = cut ? text.left(kMeasuredChars) + QChar(0x2026) : text;
            elided_ = cut || metrics.horizontalAdvance(measured) > width_;
            shown_ = elided_ ? metrics.elidedText(measured, Qt::ElideRight, width_) : QString();
            tip_ = elided_ ? PlainToolTip(text) : QString();
        }
        if (label->property(kElidedProperty).toBool() != elided_) {
            label->setProperty(kElidedProperty, elided_);
        }
        if (label->toolTip() != tip_) {
            label->setToolTip(tip_);
        }
        if (!elided_) {
            return false;
        }
        QPainter painter(label);
        label->style()->drawItemText(&painter, place, static_cast<int>(label->alignment()), label->palette(),
                                     label->isEnabled(), shown_, label->foregroundRole());
        return true;
    }

private:
    QString text_;
    int width_ = -1;
    QFont font_;
    bool elided_ = false;
    QString shown_;
    QString tip_;
};

} // namespace

void ElideWhenLong(QLabel* label) {
    label->installEventFilter(new ElideFilter(label));
}

bool ShownElided(const QLabel* label) {
    return label->property(kElidedProperty).toBool();
}

namespace {

// Tags and entities are whole units; every other character one unit of the visible text.
struct Unit {
    QString text;
    bool tag;
};

struct Units {
    std::vector<Unit> units;
    int visible = 0;
    bool more = false; // visible text past the first maxVisible units was left out (its tags kept)
};

Units ReadUnits(const QString& html, int maxVisible) {
    Units read;
    for (qsizetype i = 0; i < html.size();) {
        if (read.visible >= maxVisible && html[i] != QLatin1Char('<')) {
            // Past what is kept: only the tags are wanted, the text up to the next one is skipped.
            read.more = true;
            const qsizetype tag = html.indexOf(QLatin1Char('<'), i);
            i = tag < 0 ? html.size() : tag;
            continue;
        }
        qsizetype end = i + 1;
        bool tag = false;
        if (html[i] == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            end = close < 0 ? html.size() : close + 1;
            tag = true;
        } else if (html[i] == QLatin1Char('&')) {
            // Looked for close after it only: a long text of "&"s costs no more than another.
            const qsizetype semicolon = QStringView(html).mid(i, 11).indexOf(QLatin1Char(';'));
            end = semicolon > 0 ? i + semicolon + 1 : i + 1;
        } else if (html[i].isHighSurrogate() && i + 1 < html.size()) {
            end = i + 2;
        }
        read.units.push_back({html.mid(i, end - i), tag});
        read.visible += tag ? 0 : 1;
        i = end;
    }
    return read;
}

// The units with the visible ones after the first `keep` left out, "…" in their place.
QString Keeping(const Units& read, int keep) {
    QString out;
    int seen = 0;
    for (const Unit& unit : read.units) {
        if (unit.tag) {
            out += unit.text;
        } else {
            if (seen < keep) {
                out += unit.text;
            } else if (seen == keep) {
                out += QChar(0x2026);
            }
            ++seen;
        }
    }
    if (read.more && seen <= keep) {
        out += QChar(0x2026);
    }
    return out;
}

} // namespace

QString HtmlStart(const QString& html, int visible) {
    return Keeping(ReadUnits(html, visible), visible);
}

QString ElideHtml(const QString& html, const std::function<bool(const QString&)>& fits) {
    // A text longer than kMeasuredChars is cut short in any case, and never laid out whole.
    const Units read = ReadUnits(html, kMeasuredChars);
    if (!read.more && fits(html)) {
        return html;
    }
    // The most visible units that fit with the "…": first doubling from a short piece, so that the
    // pieces laid out stay near the length that fits however long the text is, then halving.
    int low = 0;
    int high = read.more ? read.visible : read.visible - 1;
    for (int step = 16; step < high; step *= 2) {
        if (!fits(Keeping(read, step))) {
            high = step - 1;
            break;
        }
        low = step;
    }
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (fits(Keeping(read, middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return Keeping(read, low);
}

} // namespace app
