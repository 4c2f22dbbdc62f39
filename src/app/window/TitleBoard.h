#pragma once

// The main window's title as the place where the user sees what runs: the plain title, or the
// progress of a collection and of an application run before it. How a run ended stays for a few
// seconds, or until that activity reports again; then, while nothing else is shown, the title
// keeps a short summary (the list's size, the last run's tally) rather than going plain.
// The title is cut at the window's width: Latest() is the newest text shown, whole, for the
// window's status line.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>

class QWidget;

namespace app {

class TitleBoard : public QObject {
    Q_OBJECT

public:
    // Login: a warning that stays until it is cleared. AutoRun: an unattended run beside the window.
    // History: what the history file could not do (it stays until cleared).
    enum class Slot { Login, Collect, Apply, Notice, AutoRun, History };
    // What a slot shows once its transient text is gone, given that text; "" for nothing.
    using Rest = std::function<QString(const QString& expired)>;

    TitleBoard(QWidget* window, QString plainTitle);

    // An empty text clears the slot; with `transient` the text goes after kLinger ms.
    void Set(Slot slot, const QString& text, bool transient);
    QString Text(Slot slot) const;
    QString PlainTitle() const { return plain_; }
    void SetRest(Slot slot, Rest rest);
    // Draws the title again: a resting summary may have changed.
    void Refresh() { Show(); }
    // A text kept after the plain title for the window's whole life (empty for none).
    void SetLastingNote(const QString& note);
    QString LastingNote() const { return lasting_; }
    // The text set last of those the title shows now; else the summaries it rests on; else "".
    QString Latest() const { return latest_; }

    static constexpr int kLinger = 5000;

signals:
    void latestChanged(const QString& text);

private:
    struct Entry {
        QString text;
        QTimer* timer = nullptr;
        Rest rest;
        QString expired; // the transient text that went, while the slot rests; empty otherwise
        unsigned long long order = 0; // when the text was set, counted in sets
    };
    void Show();

    QWidget* window_;
    QString plain_;
    QString lasting_;
    std::map<Slot, Entry> entries_;
    unsigned long long sets_ = 0;
    QString latest_;
};

} // namespace app
