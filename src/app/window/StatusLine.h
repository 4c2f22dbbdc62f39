#pragma once

// The line at the foot of the main window, below the notices, that carries the latest message of
// the title whole: the title is cut at the window's width. A text longer than the strip's lines
// is cut short with "…" and shown whole in the tooltip; a screen reader reads it as the line's
// accessible name.

#include <QWidget>

namespace app {

class StatusLine : public QWidget {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return text_; }
    // Whether the whole text is on screen, not cut short.
    bool ShownWhole() const { return whole_; }
    // The lines drawn now, the last one ending in "…" when the text is cut short.
    QStringList ShownLines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Breaks the text into the lines that fit the strip.
    void Lay();

    QString text_;
    QStringList lines_;
    bool whole_ = true;
};

} // namespace app
