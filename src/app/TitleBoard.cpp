/*
 * Builds the main window's title from three slots and a lasting note. Each Set stores a slot's
 * text and arms or stops that slot's single-shot timer, a timeout empties the slot, and every
 * change rebuilds the whole title through Show. The board is the window's child object, and the
 * timers are the board's.
 */
#include "app/TitleBoard.h"

#include <QStringList>
#include <QWidget>

namespace app {

TitleBoard::TitleBoard(QWidget* window, QString plainTitle)
    : QObject(window), window_(window), plain_(std::move(plainTitle)) {
    for (Slot slot : {Slot::Collect, Slot::Apply, Slot::Notice}) {
        Entry& entry = entries_[slot];
        entry.timer = new QTimer(this);
        entry.timer->setSingleShot(true);
        connect(entry.timer, &QTimer::timeout, this, [this, slot] {
            entries_[slot].text.clear();
            Show();
        });
    }
    Show();
}

void TitleBoard::Set(Slot slot, const QString& text, bool transient) {
    Entry& entry = entries_[slot];
    entry.text = text;
    if (transient && !text.isEmpty()) {
        entry.timer->start(kLinger);
    } else {
        entry.timer->stop();
    }
    Show();
}

void TitleBoard::SetLastingNote(const QString& note) {
    lasting_ = note;
    Show();
}

QString TitleBoard::Text(Slot slot) const {
    return entries_.at(slot).text;
}

void TitleBoard::Show() {
    QStringList parts;
    for (const auto& [slot, entry] : entries_) {
        if (!entry.text.isEmpty()) {
            parts << entry.text;
        }
    }
    window_->setWindowTitle(
        (parts.isEmpty() ? plain_ : parts.join(QStringLiteral("　")) + QStringLiteral(" - ") + plain_) + lasting_);
}

} // namespace app
