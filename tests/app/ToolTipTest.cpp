// Tooltips over outside texts: shown as exactly their characters, never wrapped by the tooltip
// itself (which broke short Chinese texts before their last character), long lines broken at
// sensible places.

#include <QApplication>
#include <QLabel>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

#include "AppTesting.h"
#include "app/common/GbkQt.h"
#include "app/common/PlainToolTip.h"
#include "app/window/ElidedLabel.h"
#include "app/window/ItemListModel.h"
#include "collect/Listing.h"

namespace {

using app::kToolTipColumns;
using app::ToolTipLines;

int Columns(const QString& line) {
    int columns = 0;
    for (const char32_t c : line.toUcs4()) {
        columns += c >= 0x2E80 ? 2 : 1;
    }
    return columns;
}

TEST(ToolTipLines, ShortLinesStayWholeAndLongOnesBreakAtSensiblePlaces) {
    const QString clause = QStringLiteral("补水保湿面膜二十片装，");                // 11 wide characters
    const QString unbroken = QString(QChar(0x9762)).repeated(kToolTipColumns / 2 + 7); // 面 × 57
    const QString words = QStringLiteral("word ").repeated(30).trimmed();               // 149 columns
    const QString astral = QString(QChar(0x4E00)).repeated(kToolTipColumns / 2 - 1) + QString::fromUcs4(U"x\U00020000");
    const struct {
        const char* name;
        QString text;
        QStringList lines;
    } cases[] = {
        {"short", QStringLiteral("申请成功"), {QStringLiteral("申请成功")}},
        {"short with its own line break", QStringLiteral("请\r\n明天再来"),
         {QStringLiteral("请"), QStringLiteral("明天再来")}},
        {"at the limit", clause.repeated(4) + QStringLiteral("面膜一二"), {clause.repeated(4) + QStringLiteral("面膜一二")}},
        // 55 wide characters: broken after the last comma within the first 50.
        {"after punctuation", clause.repeated(5), {clause.repeated(4), clause}},
        {"before an opening bracket", QString(QChar(0x9762)).repeated(45) + QStringLiteral("（送精华液三十毫升）"),
         {QString(QChar(0x9762)).repeated(45), QStringLiteral("（送精华液三十毫升）")}},
        {"at a space, which goes", words,
         {QStringLiteral("word ").repeated(20).trimmed(), QStringLiteral("word ").repeated(10).trimmed()}},
        {"nothing sensible: at the limit", unbroken,
         {unbroken.left(kToolTipColumns / 2), unbroken.mid(kToolTipColumns / 2)}},
        // A character outside the BMP across the limit goes to the next line whole.
        {"a surrogate pair stays whole", astral,
         {astral.left(kToolTipColumns / 2), QString::fromUcs4(U"\U00020000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = ToolTipLines(c.text);
        EXPECT_EQ(lines, c.lines);
        for (const QString& line : lines) {
            EXPECT_LE(Columns(line), kToolTipColumns) << line.toStdString();
        }
    }
}

// A title from the listing has no length limit: a tooltip shows the first kToolTipMaxChars
// characters, then "…", broken into lines as usual.
TEST(ToolTipLines, ALongTextShowsItsFirstCharactersThenAnEllipsis) {
    const int cap = app::kToolTipMaxChars;
    const QString ellipsis(QChar(0x2026));
    const QString wide = QString(QChar(0x9762)).repeated(4 * cap);       // no place to break but the limit
    const QString latin = QStringLiteral("a").repeated(4 * cap);         // one word
    const QString words = QStringLiteral("word ").repeated(cap);         // breaks at spaces
    const QString lines = QStringLiteral("补水保湿\n").repeated(cap);     // short lines of its own
    const QString astral = QString(QChar(0x4E00)).repeated(cap - 1) + QString::fromUcs4(U"\U00020000") + wide;
    const struct {
        const char* name;
        QString text;
        QString shown; // the lines joined again (by "\n" where the text has its own)
        QString joiner;
    } cases[] = {
        {"wide", wide, wide.left(cap) + ellipsis, ""},
        {"latin", latin, latin.left(cap) + ellipsis, ""},
        {"lines of its own", lines, lines.left(cap) + ellipsis, "\n"},
        // A character outside the BMP across the cut is left out whole.
        {"a surrogate pair across the cut", astral, astral.left(cap - 1) + ellipsis, ""},
        {"at the cap", wide.left(cap), wide.left(cap), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList shown = ToolTipLines(c.text);
        EXPECT_EQ(shown.join(c.joiner), c.shown);
        for (const QString& line : shown) {
            EXPECT_LE(Columns(line), kToolTipColumns);
        }
    }
    // Spaces at the breaks go: the words are all there, one space apart.
    const QStringList shown = ToolTipLines(words);
    EXPECT_EQ(shown.join(QLatin1Char(' ')), words.left(cap) + ellipsis);
    EXPECT_GT(shown.size(), cap / kToolTipColumns);
}

TEST(PlainToolTip, ShowsExactlyTheTextOnOneLineEachWithoutWrapping) {
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    const QString texts[] = {
        QStringLiteral("申请成功"),
        QStringLiteral("请明天再来"),
        QStringLiteral("无明确答复：网络故障，没有得到答复"),
        QStringLiteral("<b>x</b> &amp; <img src=\"/etc/x\">  两个空格"),
        QStringLiteral("补水保湿面膜二十片装，").repeated(5),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = app::PlainToolTip(text);
        const QStringList lines = ToolTipLines(text);
        EXPECT_EQ(testing_support::ShownToolTip(tip), lines.join(QLatin1Char('\n')));
        QToolTip::showText(owner.mapToGlobal(QPoint(5, 5)), tip, &owner);
        QLabel* label = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) {
                label = qobject_cast<QLabel*>(top);
            }
        }
        ASSERT_NE(label, nullptr);
        // As many lines as given, none more: the label holds no wrapped line.
        const int lineHeight = label->fontMetrics().lineSpacing();
        EXPECT_LT(label->height(), (lines.size() + 1) * lineHeight) << label->height() << " for " << lines.size();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(lines.first()));
        QToolTip::hideText();
    }
    EXPECT_TRUE(app::PlainToolTip({}).isEmpty());
}

// A cell of a megabyte on one line (a title from the listing): the list is given its beginning
// and "…" to lay out, the tooltip its first kToolTipMaxChars characters; the cell keeps it whole.
TEST(LongCell, TheListShowsItsBeginningOnly) {
    app::ItemListModel list;
    const int row = list.Append();
    std::string title;
    while (title.size() < 1024 * 1024) {
        title += "面膜";
    }
    list.SetCell(row, collect::kColTitle, title);
    list.Flush();
    const QModelIndex cell = list.index(row, collect::kColTitle);
    const QString shown = list.data(cell, Qt::DisplayRole).toString();
    const QString whole = app::FromGbk(title);
    EXPECT_EQ(shown, whole.left(static_cast<qsizetype>(app::kShownCellBytes / 2)) + QChar(0x2026));
    EXPECT_EQ(testing_support::ShownToolTip(list.data(cell, Qt::ToolTipRole)).remove(QLatin1Char('\n')),
              whole.left(app::kToolTipMaxChars) + QChar(0x2026));
    EXPECT_EQ(list.Cell(row, collect::kColTitle), title);
}

// The beginning of a markup text, cut from its GBK bytes without decoding the rest: the same as
// the label's own cut of the decoded text, every tag kept, an entity and a character never split.
TEST(LongMarkup, ItsBeginningIsCutAsTheLabelCutsItsDecodedText) {
    const auto times = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    };
    const struct {
        std::string html;
        std::size_t visible;
        bool cut;
    } cases[] = {
        {"<a href=\"http://x.example/?a=1&amp;b=2\">点击查看\"面膜\"详情</a>", 40, false},
        {"<a href=\"http://x.example/?a=1&amp;b=2\">点击查看\"面膜\"详情</a>", 6, true},
        {"<a href=\"\">点击查看\"" + times("面", 3000) + "\"详情</a>", 2000, true},
        {"<a>" + times("&amp;", 300) + "</a>", 100, true},
        // "&" with no ";" close after it is a character of its own.
        {"x&" + times("y", 20) + ";" + times("z", 20), 5, true},
        // GB18030's four-byte sequences, which code page 936 reads as four characters each.
        {"<b>" + times("𠀀", 200) + "</b><i>" + times("面", 10) + "</i>", 50, true},
        // Exactly as many characters as kept: nothing cut.
        {"<p>" + times("面", 10) + "</p>", 10, false},
        {"面面面<a href", 2, true},
        // A lead byte before a tag does not take the tag's "<" with it.
        {"\x81<b>" + times("x", 10) + "</b>", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 60));
        const QString shown = app::FromGbkHtmlStart(c.html, c.visible);
        EXPECT_EQ(shown, app::HtmlStart(app::FromGbk(c.html), static_cast<int>(c.visible)));
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut);
        if (!c.cut) {
            EXPECT_EQ(shown, app::FromGbk(c.html));
        }
    }
}

// With the history off, a run gives the outcome cell a note only for "无明确答复"; a later clear
// outcome sets the cell's text, and the tooltip follows the text, not the old reason.
TEST(OutcomeTooltip, FollowsTheCellWhenAClearOutcomeComesAfterAnUnclearOne) {
    app::ItemListModel list;
    const int row = list.Append();
    list.SetCell(row, collect::kColTitle, "面膜");
    list.SetCell(row, collect::kColResult, "申请失败");
    list.Flush();
    const QModelIndex result = list.index(row, collect::kColResult);
    const QModelIndex title = list.index(row, collect::kColTitle);
    list.SetNote(row, collect::kColTitle, "上次申请：申请成功（2024-05-31 09:05）");
    auto tip = [&](const QModelIndex& cell) { return testing_support::ShownToolTip(list.data(cell, Qt::ToolTipRole)); };

    for (const char* outcome : {"申请成功", "申请失败"}) {
        SCOPED_TRACE(outcome);
        list.SetNote(row, collect::kColResult, "无明确答复：网络故障，没有得到答复");
        EXPECT_EQ(tip(result), app::FromGbk("无明确答复：网络故障，没有得到答复"));
        // The same text as before the unclear answer ("申请失败") counts too.
        list.SetCell(row, collect::kColResult, outcome);
        EXPECT_EQ(tip(result), app::FromGbk(outcome));
        EXPECT_EQ(list.Note(row, collect::kColResult), "");
    }
    // A note given after the text stays, and other cells' notes are left alone.
    list.SetNote(row, collect::kColResult, "申请成功，请耐心等待审核");
    EXPECT_EQ(tip(result), app::FromGbk("申请成功，请耐心等待审核"));
    EXPECT_EQ(tip(title), app::FromGbk("上次申请：申请成功（2024-05-31 09:05）"));
    EXPECT_TRUE(list.data(title, Qt::ForegroundRole).isValid());
}

} // namespace
