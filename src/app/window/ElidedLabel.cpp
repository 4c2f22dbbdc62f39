#include "app/window/ElidedLabel.h"

#include "app/common/PlainToolTip.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <vector>

namespace app {

namespace {

constexpr char kElidedProperty[] = "quorvaneElided";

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
        const bool elided = label->fontMetrics().horizontalAdvance(text) > place.width();
        if (label->property(kElidedProperty).toBool() != elided) {
            label->setProperty(kElidedProperty, elided);
        }
        const QString tip = elided ? PlainToolTip(text) : QString();
        if (label->toolTip() != tip) {
            label->setToolTip(tip);
        }
        if (!elided) {
            return false;
        }
        QPainter painter(label);
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, place.width());
        label->style()->drawItemText(&painter, place, static_cast<int>(label->alignment()), label->palette(),
                                     label->isEnabled(), shown, label->foregroundRole());
        return true;
    }
};

} // namespace

void ElideWhenLong(QLabel* label) {
    label->installEventFilter(new ElideFilter(label));
}

bool ShownElided(const QLabel* label) {
    return label->property(kElidedProperty).toBool();
}

QString ElideHtml(const QString& html, const std::function<bool(const QString&)>& fits) {
    if (fits(html)) {
        return html;
    }
    // Tags and entities are whole units; every other character one unit of the visible text.
    struct Unit {
        QString text;
        bool tag;
    };
    std::vector<Unit> units;
    int visible = 0;
    for (qsizetype i = 0; i < html.size();) {
        qsizetype end = i + 1;
        bool tag = false;
        if (html[i] == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            end = close < 0 ? html.size() : close + 1;
            tag = true;
        } else if (html[i] == QLatin1Char('&')) {
            const qsizetype semicolon = html.indexOf(QLatin1Char(';'), i);
            end = semicolon > i && semicolon - i <= 10 ? semicolon + 1 : i + 1;
        } else if (html[i].isHighSurrogate() && i + 1 < html.size()) {
            end = i + 2;
        }
        units.push_back({html.mid(i, end - i), tag});
        visible += tag ? 0 : 1;
        i = end;
    }
    const auto keeping = [&](int keep) {
        QString out;
        int seen = 0;
        for (const Unit& unit : units) {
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
        return out;
    };
    // The most visible units that fit with the "…".
    int low = 0;
    int high = visible - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (fits(keeping(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return keeping(low);
}

} // namespace app
