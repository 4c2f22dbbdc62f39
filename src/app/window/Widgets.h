#pragma once

// The small controls the windows are built from that Qt lacks as such.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>
#include <utility>
#include <vector>

class QToolButton;

namespace app {

// A check box that, like the platform's own, toggles on a click anywhere in its rectangle, not only
// on the box and the caption's text.
class CheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
};

// A label with links that Tab reaches one by one: the first (Shift+Tab: the last) as the label takes
// the focus, then each next one, then the next control; the focused link shows selected and Enter
// opens it. (Qt's own stepping sticks on the first link going backwards.) A label without links
// takes no focus.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    // The links' places in the text as shown: first character and length.
    std::vector<std::pair<int, int>> Links() const;
    // Gives the label its focus policy for the text it holds now; call after setText.
    void TextChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The link of the selection, -1 when none is selected.
    int FocusedLink(const std::vector<std::pair<int, int>>& links) const;
};

// A one-line HTML label: links blue, underlined only while the mouse is over them. A click on a
// link is reported, never followed by the label itself.
class HtmlLabel : public LinkLabel {
    Q_OBJECT

public:
    explicit HtmlLabel(QWidget* parent = nullptr);

    void SetHtml(const QString& html);
    QString Html() const { return html_; }
    // From now on a text longer than the label is shown cut short with "…", whole in the tooltip;
    // Html() stays whole.
    void ElideWhenLong();
    bool ShownElided() const { return elided_; }
    // Where `text` begins (its first occurrence) in `html` as this label lays it out, from the
    // left of its contents.
    qreal XOf(const QString& html, const QString& text) const;
    // Markup laid out unseen before the text (no links in it), so that the text stands exactly where
    // it would after it; not part of Html() nor of what a screen reader reads.
    void SetLead(const QString& html);

signals:
    void linkClicked(const QString& address);

protected:
    void leaveEvent(QEvent* event) override;

private:
    void Render();
    QString Page(const QString& body) const;

    QString html_;
    QString lead_;
    QString hovered_;
    bool elide_ = false;
    bool elided_ = false;
};

// Shows the bytes of an image file, scaled down to fit when larger than the box.
class PictureBox : public QLabel {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Empty or undecodable bytes clear the picture.
    void SetImageData(const QByteArray& bytes);
    bool HasPicture() const { return !picture_.isNull(); }
    // The label whose text names what the picture shows, for the screen reader.
    void SetCaptionSource(const QLabel* caption) { caption_ = caption; }

private:
    QPixmap picture_;
    const QLabel* caption_ = nullptr;
};

// The up-down arrows joined to a number edit box: they step its number between the bounds. The
// box takes typed digits too, only as long as the number stays within the bounds: a key that would
// leave them is refused and a tooltip says the bounds. Emptied (Backspace), the box takes its last
// number back when the focus leaves it. The arrow keys and the wheel over it step it too.
class UpDown : public QWidget {
    Q_OBJECT

public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent = nullptr);

    void Step(int delta);
    // An emptied box takes its last number back (before its number is read).
    void Settle();
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }
    // What the refused key's tooltip says.
    QString RangeText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* buddy_;
    int minimum_;
    int maximum_;
    QString last_;
    QToolButton* up_;
    QToolButton* down_;
};

// A tab control whose pages place their children at positions given within the whole control
// (tab row included), as the category table states them.
class PlacedTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit PlacedTabWidget(QWidget* parent = nullptr);

    // `child` lies on `page` at `pos` within this control.
    void Place(QWidget* page, QWidget* child, QPoint pos);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relayout();

    struct Placed {
        QWidget* page;
        QWidget* child;
        QPoint pos;
    };
    std::vector<Placed> placed_;
};

} // namespace app
