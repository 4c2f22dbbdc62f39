/*
 * Makes Return and Enter click a push button as Space does: PressButtonsOnEnter installs one
 * window-owned filter on each push button present at the call, and that filter clicks the button
 * it watches.
 */
#include "app/common/ButtonKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace app {

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so removing it lets that key count as
        // unmodified.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier) {
            return false;
        }
        auto* button = qobject_cast<QPushButton*>(watched);
        // A key held down presses once, as Space does: the collect and apply buttons toggle.
        if (button != nullptr && button->isEnabled() && !key->isAutoRepeat()) {
            button->click();
        }
        // The key is consumed even when the button is disabled or the press repeats, so it goes no
        // further.
        return true;
    }
};

} // namespace

void PressButtonsOnEnter(QWidget* window) {
    auto* filter = new EnterPresses(window);
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        button->installEventFilter(filter);
    }
}

} // namespace app
