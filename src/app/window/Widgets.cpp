#include "app/window/Widgets.h"

#include "app/common/WindowStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "app/common/PlainToolTip.h"
#include "app/window/ElidedLabel.h"

namespace app {

namespace {

// Quotes a text as a CSS string.
QString CssString(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\a "));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

bool CheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    TextChanged();
}

std::vector<std::pair<int, int>> LinkLabel::Links() const {
    QTextDocument document;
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
    if (links.empty() || (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)) {
        return;
    }
    const auto& link = event->reason() == Qt::TabFocusReason ? links.front() : links.back();
    setSelection(link.first, link.second);
}

bool LinkLabel::focusNextPrevChild(bool next) {
    const auto links = Links();
    const int focused = hasFocus() ? FocusedLink(links) : -1;
    const int target = focused + (next ? 1 : -1);
    if (focused >= 0 && target >= 0 && target < static_cast<int>(links.size())) {
        setSelection(links[target].first, links[target].second);
        return true;
    }
    // Past the last link (or before the first): on to the next control, passing over QLabel's own.
    return QWidget::focusNextPrevChild(next);
}

HtmlLabel::HtmlLabel(QWidget* parent) : LinkLabel(QString(), parent) {
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &HtmlLabel::linkClicked);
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

void HtmlLabel::Render() {
    QString css = QStringLiteral("body, p { font-family: ") + WindowFontFamiliesCss() +
                  QStringLiteral("; font-size: 9pt; color: #000000; }"
                                 " a { color: #0000ff; text-decoration: none; }");
    if (!hovered_.isEmpty()) {
        css += QStringLiteral(" a[href=") + CssString(hovered_) + QStringLiteral("] { text-decoration: underline; }");
    }
    const auto page = [&css](const QString& body) {
        return QStringLiteral("<html><head><style>") + css + QStringLiteral("</style></head><body>") + body +
               QStringLiteral("</body></html>");
    };
    QString shown = html_;
    if (elide_) {
        const int width = contentsRect().width();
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
        setToolTip(elided_ ? PlainToolTip(whole.toPlainText()) : QString());
    }
    setText(page(shown));
    TextChanged();
}

void HtmlLabel::ElideWhenLong() {
    elide_ = true;
    Render();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void PictureBox::SetImageData(const QByteArray& bytes) {
    QPixmap picture;
    if (bytes.isEmpty() || !picture.loadFromData(bytes)) {
        picture_ = QPixmap();
        clear();
        return;
    }
    picture_ = picture;
    const QSize room = contentsRect().size();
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
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    buddy_->installEventFilter(this);
    setGeometry(buddy_->x() + buddy_->width(), buddy_->y(), 16, buddy_->height());
    const int half = buddy_->height() / 2;
    up_->setGeometry(0, 0, 16, half);
    down_->setGeometry(0, half, 16, buddy_->height() - half);
}

void UpDown::Step(int delta) {
    bool ok = false;
    int value = buddy_->text().trimmed().toInt(&ok);
    if (!ok) {
        value = minimum_;
    }
    buddy_->setText(QString::number(std::clamp(value + delta, minimum_, maximum_)));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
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
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PlacedTabWidget::PlacedTabWidget(QWidget* parent) : QTabWidget(parent) {}

void PlacedTabWidget::Place(QWidget* page, QWidget* child, QPoint pos) {
    placed_.push_back({page, child, pos});
    child->move(pos - page->mapTo(this, QPoint(0, 0)));
}

void PlacedTabWidget::showEvent(QShowEvent* event) {
    QTabWidget::showEvent(event);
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
