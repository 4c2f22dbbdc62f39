#pragma once

// The main window's title as the place where the user sees what runs: the plain title, or the
// progress of a collection and of an application run before it. How a run ended stays for a few
// seconds, or until that activity reports again.

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>

class QWidget;

namespace app {

class TitleBoard : public QObject {
    Q_OBJECT

public:
    enum class Slot { Collect, Apply, Notice };

    TitleBoard(QWidget* window, QString plainTitle);

    // An empty text clears the slot; with `transient` the text goes after kLinger ms.
    void Set(Slot slot, const QString& text, bool transient);
    QString Text(Slot slot) const;
    QString PlainTitle() const { return plain_; }
    // A text kept after the plain title for the window's whole life (empty for none).
    void SetLastingNote(const QString& note);

    static constexpr int kLinger = 5000;

private:
    struct Entry {
        QString text;
        QTimer* timer = nullptr;
    };
    void Show();

    QWidget* window_;
    QString plain_;
    QString lasting_;
    std::map<Slot, Entry> entries_;
};

} // namespace app
