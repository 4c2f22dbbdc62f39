/*
 * Defines the window's small custom widgets. CheckBox toggles on a click anywhere in its
 * rectangle. LinkLabel works out the spans of its links so Tab and Backtab move focus link by
 * link. HtmlLabel builds on LinkLabel: it wraps its HTML in a styled page, underlines the hovered
 * link and can cut long text short with a tooltip. PictureBox shows image bytes scaled down to
 * fit. UpDown puts step buttons beside a line edit limited by a validator. PlacedTabWidget keeps
 * children at fixed positions in its own coordinates.
 */
#include "app/window/Widgets.h"

#include "app/common/WindowStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>

#include "app/common/Accessibility.h"
#include "app/common/PlainToolTip.h"
#include "app/window/ElidedLabel.h"

namespace app {

namespace {

// Quotes a text as a CSS string.
QString CssString(const QString& text) {
    QString quoted = text;
    // Backslashes are escaped first, so the backslashes added for quotes and newlines are not
    // doubled. A newline becomes the CSS escape \a, ended by a space. E.g. a"b → "a\"b".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\a "));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Digits only, no leading zero, and a number within the bounds; empty while it is being retyped.
class BoundedNumber : public QValidator {
public:
    BoundedNumber(int minimum, int maximum, QObject* parent)
        : QValidator(parent), minimum_(minimum), maximum_(maximum) {}

    State validate(QString& input, int&) const override {
        // An empty field is allowed while typing; UpDown::Settle refills it on focus out.
        if (input.isEmpty()) {
            return Intermediate;
        }
        // At most nine digits keeps toInt within int range. A leading zero is refused, and so is
        // "0" by itself.
        if (input.size() > 9 || input.startsWith(QLatin1Char('0'))) {
            return Invalid;
        }
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return Invalid;
            }
        }
        const int value = input.toInt();
        // With bounds 1 to 99, "100" is Invalid and the keystroke is refused.
        return value >= minimum_ && value <= maximum_ ? Acceptable : Invalid;
    }

private:
    int minimum_;
    int maximum_;
};

} // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

bool CheckBox::hitButton(const QPoint& pos) const {
    // The whole widget, label text included, toggles the box.
    return rect().contains(pos);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Sets the focus policy from the links in the initial text.
    TextChanged();
}

std::vector<std::pair<int, int>> LinkLabel::Links() const {
    QTextDocument document;
    // Positions are in the plain text of the parsed document, the same offsets setSelection uses.
    document.setHtml(text());
    std::vector<std::pair<int, int>> links;
    QString previous;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (href.isEmpty()) {
                previous.clear();
                continue;
            }
            // One anchor split into several fragments by formatting is merged into one span. E.g.
            // <a href=x>ab<b>c</b></a> gives (0,2) and (2,1), merged into (0,3).
            if (href == previous && !links.empty() && links.back().first + links.back().second == fragment.position()) {
                links.back().second += fragment.length();
            } else {
                links.emplace_back(fragment.position(), fragment.length());
            }
            previous = href;
        }
    }
    return links;
}

void LinkLabel::TextChanged() {
    // By Tab only: a click on a link leaves the focus where it was, as before.
    setFocusPolicy(Links().empty() ? Qt::NoFocus : Qt::TabFocus);
}

int LinkLabel::FocusedLink(const std::vector<std::pair<int, int>>& links) const {
    // The focused link is the one whose span equals the current selection exactly; otherwise -1.
    const int start = selectionStart();
    const qsizetype length = selectedText().size();
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].first == start && links[i].second == length) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    const auto links = Links();
    // Only Tab and Backtab select a link. Focus from a click or by other means keeps the selection
    // as it is.
    if (links.empty() || (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)) {
        return;
    }
    // Tab enters at the first link, Backtab at the last.
    const auto& link = event->reason() == Qt::TabFocusReason ? links.front() : links.back();
    setSelection(link.first, link.second);
}

bool LinkLabel::focusNextPrevChild(bool next) {
    const auto links = Links();
    const int focused = hasFocus() ? FocusedLink(links) : -1;
    // With three links and the third focused, Tab gives target 3, out of range, so focus leaves
    // the label.
    const int target = focused + (next ? 1 : -1);
    if (focused >= 0 && target >= 0 && target < static_cast<int>(links.size())) {
        setSelection(links[target].first, links[target].second);
        return true;
    }
    // Past the last link (or before the first): on to the next control, passing over QLabel's own.
    return QWidget::focusNextPrevChild(next);
}

HtmlLabel::HtmlLabel(QWidget* parent) : LinkLabel(QString(), parent) {
    // Clicks are not opened here; they are re-emitted as linkClicked.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &HtmlLabel::linkClicked);
    // The page is rebuilt only when the hovered link changes, to underline just that link.
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) {
        if (link == hovered_) {
            return;
        }
        hovered_ = link;
        Render();
    });
}

void HtmlLabel::SetHtml(const QString& html) {
    html_ = html;
    // A new text drops the hover, since the old link may no longer exist.
    hovered_.clear();
    Render();
}

void HtmlLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!hovered_.isEmpty()) {
        hovered_.clear();
        Render();
    }
}

QString HtmlLabel::Page(const QString& body) const {
    QString css = QStringLiteral("body, p { font-family: ") + WindowFontFamiliesCss() +
                  QStringLiteral("; font-size: 9pt; color: #000000; }"
                                 " a { color: #0000ff; text-decoration: none; }");
    if (!hovered_.isEmpty()) {
        // Only the hovered link's href, quoted as a CSS string, gets the underline.
        css += QStringLiteral(" a[href=") + CssString(hovered_) + QStringLiteral("] { text-decoration: underline; }");
    }
    return QStringLiteral("<html><head><style>") + css + QStringLiteral("</style></head><body>") + body +
           QStringLiteral("</body></html>");
}

qreal HtmlLabel::XOf(const QString& html, const QString& text) const {
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    // Measured the same way Render lays the label out: same font, zero margin, same page CSS.
    document.setHtml(Page(html));
    // Returns 0 when the text is absent. findBlock gets at least 0 so a missing text never asks
    // for a negative position.
    const int at = static_cast<int>(document.toPlainText().indexOf(text));
    const QTextBlock block = document.findBlock(std::max(at, 0));
    // Forces the document to be laid out, so the block's layout has lines to measure.
    document.documentLayout();
    const QTextLayout* layout = block.layout();
    if (at < 0 || layout == nullptr || layout->lineCount() == 0) {
        return 0;
    }
    const QTextLine line = layout->lineForTextPosition(at - block.position());
    return line.isValid() ? line.cursorToX(at - block.position()) : 0;
}

void HtmlLabel::SetLead(const QString& html) {
    lead_ = html;
    Render();
}

void HtmlLabel::Render() {
    const auto page = [this](const QString& body) { return Page(body); };
    QString shown = html_;
    if (elide_) {
        const int width = contentsRect().width();
        // Fit is judged by the document's ideal width against the contents width. The lead added
        // below is not part of this measure.
        shown = ElideHtml(html_, [&](const QString& body) {
            QTextDocument document;
            document.setDefaultFont(font());
            document.setDocumentMargin(0);
            document.setHtml(page(body));
            return document.idealWidth() <= width;
        });
        elided_ = shown != html_;
        // As much of it as a tooltip shows: a title of a megabyte is not parsed whole.
        QTextDocument whole;
        whole.setHtml(HtmlStart(html_, kToolTipMaxChars + 1));
        // The tooltip is set only when the text was cut short, and cleared otherwise.
        setToolTip(elided_ ? PlainToolTip(whole.toPlainText()) : QString());
    }
    if (!lead_.isEmpty()) {
        // The lead is drawn transparent: it takes up its width but shows nothing, shifting the
        // visible text right.
        shown = QStringLiteral("<span style=\"color: transparent\">") + lead_ + QStringLiteral("</span>") + shown;
    }
    setText(page(shown));
    // Read whole, as plain text, even when shown cut short.
    setAccessibleName(PlainText(html_));
    // The focus policy follows the links of the text just set.
    TextChanged();
}

void HtmlLabel::ElideWhenLong() {
    elide_ = true;
    Render();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    SetAccessibleRole(this, QAccessible::Graphic);
}

void PictureBox::SetImageData(const QByteArray& bytes) {
    QPixmap picture;
    // Empty or undecodable bytes clear the picture and describe it as having none.
    if (bytes.isEmpty() || !picture.loadFromData(bytes)) {
        picture_ = QPixmap();
        clear();
        SetAccessibleDescription(this, QStringLiteral("无图片"));
        return;
    }
    // picture_ keeps the unscaled image; only the copy shown is scaled.
    picture_ = picture;
    SetAccessibleDescription(this, caption_ != nullptr ? caption_->text() : QString());
    const QSize room = contentsRect().size();
    // Scaled down to fit, keeping the aspect ratio, and never scaled up.
    if (picture.width() > room.width() || picture.height() > room.height()) {
        picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setPixmap(picture);
}

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum), up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(6, 6));
    }
    buddy_->setReadOnly(false);
    // The validator is parented to the line edit, so it lives as long as that widget does.
    buddy_->setValidator(new BoundedNumber(minimum_, maximum_, buddy_));
    // last_ holds the latest acceptable text, used when the field is left empty.
    last_ = buddy_->text();
    connect(buddy_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (buddy_->hasAcceptableInput()) {
            last_ = text;
        }
    });
    connect(buddy_, &QLineEdit::inputRejected, this,
            [this] { QToolTip::showText(buddy_->mapToGlobal(QPoint(0, buddy_->height())), RangeText(), buddy_); });
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    buddy_->installEventFilter(this);
    // Sits 16 px wide against the field's right edge. With a height of 21, the up button gets 10
    // px and the down button 11.
    setGeometry(buddy_->x() + buddy_->width(), buddy_->y(), 16, buddy_->height());
    const int half = buddy_->height() / 2;
    up_->setGeometry(0, 0, 16, half);
    down_->setGeometry(0, half, 16, buddy_->height() - half);
}

void UpDown::Step(int delta) {
    bool ok = false;
    int value = buddy_->text().trimmed().toInt(&ok);
    if (!ok) {
        // Unreadable or empty text counts as the minimum. With bounds 1 to 99 and an empty field,
        // up gives 2.
        value = minimum_;
    }
    buddy_->setText(QString::number(std::clamp(value + delta, minimum_, maximum_)));
}

void UpDown::Settle() {
    if (buddy_->text().isEmpty()) {
        // Falls back to the minimum when no acceptable text was ever seen.
        buddy_->setText(last_.isEmpty() ? QString::number(minimum_) : last_);
    }
}

QString UpDown::RangeText() const {
    return QStringLiteral("只能填 %1 到 %2").arg(minimum_).arg(maximum_);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::FocusOut) {
        // Settle runs on focus out even while the field is disabled.
        Settle();
    }
    if (watched == buddy_ && buddy_->isEnabled()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Step(key == Qt::Key_Up ? 1 : -1);
                return true;
            }
        } else if (event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (dy != 0) {
                Step(dy > 0 ? 1 : -1);
            }
            // Every wheel event is consumed, even one with no vertical movement, so it does not
            // reach the parent.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PlacedTabWidget::PlacedTabWidget(QWidget* parent) : QTabWidget(parent) {}

void PlacedTabWidget::Place(QWidget* page, QWidget* child, QPoint pos) {
    placed_.push_back({page, child, pos});
    // pos is in the tab widget's coordinates. Subtracting the page's offset within the tab widget
    // gives the child's position on its page.
    child->move(pos - page->mapTo(this, QPoint(0, 0)));
}

void PlacedTabWidget::showEvent(QShowEvent* event) {
    QTabWidget::showEvent(event);
    // The page's offset can change when the widget is shown or resized, so every placed child is
    // moved again.
    Relayout();
}

void PlacedTabWidget::resizeEvent(QResizeEvent* event) {
    QTabWidget::resizeEvent(event);
    Relayout();
}

void PlacedTabWidget::Relayout() {
    for (const Placed& p : placed_) {
        p.child->move(p.pos - p.page->mapTo(this, QPoint(0, 0)));
    }
}

} // namespace app
