/*
 * Composes the main window's title from six slots, each holding one text, in the enum's order
 * (std::map keeps keys sorted). Set stores a text and stamps it with an increasing counter; a
 * transient text starts its slot's single-shot timer. When that timer fires, the text moves into
 * `expired`. Show joins all current texts before the plain title and lasting note. When no slot
 * holds a text, it uses the summaries each slot's Rest makes from its expired text. It also tracks
 * the newest text for latestChanged.
 */
#include "app/window/TitleBoard.h"

#include <QStringList>
#include <QWidget>

namespace app {

TitleBoard::TitleBoard(QWidget* window, QString plainTitle)
    : QObject(window), window_(window), plain_(std::move(plainTitle)) {
    // Every slot gets its entry and timer here, so entries_.at in Text always finds one.
    for (Slot slot : {Slot::Login, Slot::Collect, Slot::Apply, Slot::Notice, Slot::AutoRun, Slot::History}) {
        Entry& entry = entries_[slot];
        entry.timer = new QTimer(this);
        entry.timer->setSingleShot(true);
        // An expired text is kept so the slot's Rest can summarize it while nothing else shows.
        connect(entry.timer, &QTimer::timeout, this, [this, slot] {
            Entry& gone = entries_[slot];
            gone.expired = gone.text;
            gone.text.clear();
            Show();
        });
    }
    Show();
}

void TitleBoard::Set(Slot slot, const QString& text, bool transient) {
    Entry& entry = entries_[slot];
    entry.text = text;
    // A new text, even an empty one, ends the slot's rest summary.
    entry.expired.clear();
    // The counter orders sets across slots; Show uses it to find the newest text.
    entry.order = ++sets_;
    if (transient && !text.isEmpty()) {
        entry.timer->start(kLinger);
    } else {
        entry.timer->stop();
    }
    Show();
}

void TitleBoard::SetRest(Slot slot, Rest rest) {
    entries_[slot].rest = std::move(rest);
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
    const Entry* newest = nullptr;
    for (const auto& [slot, entry] : entries_) {
        if (!entry.text.isEmpty()) {
            parts << entry.text;
            if (newest == nullptr || entry.order > newest->order) {
                newest = &entry;
            }
        }
    }
    const bool resting = parts.isEmpty();
    // The summaries only stand in for a title that would otherwise be plain.
    if (parts.isEmpty()) {
        // Rests are consulted only when no slot has a current text.
        for (const auto& [slot, entry] : entries_) {
            if (!entry.expired.isEmpty() && entry.rest) {
                const QString rest = entry.rest(entry.expired);
                if (!rest.isEmpty()) {
                    parts << rest;
                }
            }
        }
    }
    const QString title =
        (parts.isEmpty() ? plain_ : parts.join(QStringLiteral("　")) + QStringLiteral(" - ") + plain_) + lasting_;
    // The title is set only when it changed.
    if (window_->windowTitle() != title) {
        window_->setWindowTitle(title);
    }
    // The newest current text when any exists; while resting, the joined summaries; otherwise
    // empty. The signal fires only on a change.
    const QString latest = newest != nullptr ? newest->text : resting ? parts.join(QStringLiteral("　")) : QString();
    if (latest != latest_) {
        latest_ = latest;
        emit latestChanged(latest_);
    }
}

} // namespace app
