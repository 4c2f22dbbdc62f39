#include "app/window/StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "app/common/PlainToolTip.h"

namespace app {

namespace {

// A screen reader meets the line as a status bar whose name is the message.
QAccessibleInterface* StatusLineAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(StatusLine::staticMetaObject.className()) && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    }
    return nullptr;
}

const QString kEmptyName = QStringLiteral("状态栏");

} // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(StatusLineAccessible), true);
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("状态栏"));
    setAccessibleName(kEmptyName);
    setAccessibleDescription(QStringLiteral("最近的进度、结果和提示"));
    // Text in the window's own colours (black on the window's grey in every style the program uses).
    setForegroundRole(QPalette::WindowText);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void StatusLine::SetText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text.isEmpty() ? kEmptyName : text);
    Lay();
    update();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Lay();
}

void StatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Lay();
    }
}

void StatusLine::Lay() {
    lines_.clear();
    whole_ = true;
    const QRect place = contentsRect();
    if (text_.isEmpty() || place.width() <= 0) {
        setToolTip({});
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    // As many lines as the strip holds, CJK glyphs set close (their ascent and two pixels).
    const int room = std::max(1, place.height() / (metrics.ascent() + 2));
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(flat, font(), this);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(place.width());
        if (lines_.size() == room - 1) {
            // The last line holds the rest, cut short when it does not fit.
            const QString rest = flat.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, place.width());
            whole_ = shown == rest;
            lines_ << shown;
            break;
        }
        lines_ << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    setToolTip(whole_ ? QString() : PlainToolTip(text_));
}

void StatusLine::paintEvent(QPaintEvent*) {
    if (lines_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect place = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int count = static_cast<int>(lines_.size());
    const int step = std::min(metrics.height(), place.height() / count);
    // The lines stand in the middle of the strip.
    int top = place.top() + (place.height() - step * count) / 2;
    for (const QString& line : lines_) {
        painter.drawText(QPoint(place.left(), top + metrics.ascent()), line);
        top += step;
    }
}

} // namespace app
