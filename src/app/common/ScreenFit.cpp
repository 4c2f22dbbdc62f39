#include "app/common/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

QScreen* ScreenOf(const QWidget* window) {
    if (window->isVisible() || window->parentWidget() == nullptr) {
        return window->screen();
    }
    return window->parentWidget()->window()->screen();
}

// After the first show the frame is the window manager's own: the window is checked once more.
class ShownCheck : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // After the window manager has framed the window.
            QTimer::singleShot(0, watched, [window = QPointer<QWidget>(static_cast<QWidget*>(watched))] {
                if (window && window->isVisible()) {
                    KeepOnScreen(window);
                }
            });
        }
        return false;
    }
};

} // namespace

QMargins FrameMarginsOf(const QWidget* window) {
    if (window->isVisible()) {
        const QRect frame = window->frameGeometry();
        const QRect inside = window->geometry();
        const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                               frame.bottom() - inside.bottom());
        if (!margins.isNull()) {
            return margins;
        }
    }
    // What the platform gives a window before it is shown: a window manager tells its frame only
    // once it has framed the window; the offscreen platform knows its own at once.
    static const QMargins unshown = [] {
        QWindow probe;
        probe.create();
        return probe.frameMargins();
    }();
    if (!unshown.isNull()) {
        return unshown;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb") &&
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return {};
    }
    // A usual title bar and border, in device pixels: the window manager draws them unscaled.
    const QScreen* screen = ScreenOf(window);
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    const auto logical = [ratio](int pixels) { return static_cast<int>(std::ceil(pixels / ratio)); };
    return {logical(8), logical(36), logical(8), logical(8)};
}

QRect RoomFor(const QWidget* window) {
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr) {
        return {};
    }
    return screen->availableGeometry() - FrameMarginsOf(window);
}

QScrollArea* ScrollWhenLarger(QWidget* window) {
    const QRect room = RoomFor(window);
    const QSize need = window->size();
    if (room.isEmpty() || (need.width() <= room.width() && need.height() <= room.height())) {
        return nullptr;
    }
    auto* area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("滚动区"));
    area->setAccessibleName(QStringLiteral("窗口内容"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    auto* canvas = new QWidget();
    canvas->setObjectName(QStringLiteral("画布"));
    canvas->setFixedSize(need);
    // In stacking order, so that what lay above still does.
    const QObjectList children = window->children();
    for (QObject* child : children) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control == area || control->isWindow()) {
            continue;
        }
        const bool hidden = control->isHidden();
        const QPoint at = control->pos();
        control->setParent(canvas);
        control->move(at);
        control->setVisible(!hidden);
    }
    area->setWidget(canvas);
    // The bars take room from the window's inside, so the inside grows by them where it can.
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    QSize size = need.boundedTo(room.size());
    if (size.height() < need.height()) {
        size.setWidth(std::min(need.width() + bar, room.width()));
    }
    if (size.width() < need.width()) {
        size.setHeight(std::min(need.height() + bar, room.height()));
    }
    window->setFixedSize(size);
    area->setGeometry(window->rect());
    area->show();
    QObject::connect(qApp, &QApplication::focusChanged, area, [area, canvas](QWidget*, QWidget* now) {
        if (now != nullptr && canvas->isAncestorOf(now)) {
            area->ensureWidgetVisible(now, 8, 8);
        }
    });
    return area;
}

void KeepOnScreen(QWidget* window) {
    if (window->property("quorvaneShownCheck").isNull()) {
        window->setProperty("quorvaneShownCheck", true);
        window->installEventFilter(new ShownCheck(window));
    }
    const QRect room = RoomFor(window);
    if (room.isEmpty()) {
        return;
    }
    QRect inside = window->geometry();
    const QSize size = inside.size().boundedTo(room.size()).expandedTo(window->minimumSize());
    if (size != inside.size()) {
        window->resize(size);
        inside.setSize(size);
    }
    // A dialog not yet shown is placed over its parent by Qt, within the screen.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) {
        return;
    }
    QPoint at = inside.topLeft();
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - inside.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - inside.height())));
    if (at != inside.topLeft()) {
        window->setGeometry(QRect(at, inside.size()));
    }
}

} // namespace app
