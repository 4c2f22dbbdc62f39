// The status line at the foot of the main window: the title's latest message whole, read by a
// screen reader, plain to see.

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/AutoRunWatch.h"
#include "app/window/MainWindow.h"
#include "app/window/StatusLine.h"
#include "app/window/TitleBoard.h"

namespace {

using app::TitleBoard;
using testing_support::WaitUntil;

// Each test gets a newly shown main window and starts only after its history reports ready. The
// status line and title board are reached through that window, so every test sees one window's
// state.
class StatusLine : public ::testing::Test {
protected:
    // Closes leftover windows first, so the findChild and findChildren searches below see only
    // this window. It waits for the window to be exposed because geometry checks and grab() need a
    // window that has been laid out and shown.
    void SetUp() override {
        testing_support::CloseAllWindows();
        window = std::make_unique<app::MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitUntil([&] { return window->HistoryReady(); }));
    }

    // The window is destroyed before WaitForHistoryWork. Any history work still pending then
    // finishes before the remaining windows are closed.
    void TearDown() override {
        window.reset();
        app::WaitForHistoryWork();
        testing_support::CloseAllWindows();
    }

    // Status() is dereferenced without a null check, so every test relies on the window always
    // owning a status line.
    app::StatusLine& Line() { return *window->Status(); }
    TitleBoard& Title() { return window->Title(); }

    std::unique_ptr<app::MainWindow> window;
};

// Strips ASCII spaces and newlines so two texts compare equal however the line was wrapped. For
// example, "a b\nc" becomes "abc". Full-width spaces (U+3000) are kept.
QString WithoutSpaces(QString text) {
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\n'));
    return text;
}

// WCAG's relative luminance of a colour.
double Luminance(QColor color) {
    // Linearises one sRGB channel in 0..1. Small values are divided by 12.92; larger ones use the
    // power curve. For example, 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The order of the two colours does not matter: the lighter luminance always goes on top. White on
// black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Positions are compared in the form's coordinates because some controls are nested inside others.
TEST_F(StatusLine, LiesInTheFreeStripBelowTheNoticesAndCoversNoControl) {
    // Places on the form: the window's own, or those of the canvas it scrolls at a large scale.
    QWidget* form = Line().parentWidget();
    QWidget* notices = window->findChild<QWidget*>(QStringLiteral("分组框3"));
    ASSERT_NE(notices, nullptr);
    ASSERT_EQ(notices->parentWidget(), form);
    const QRect place = Line().geometry();
    EXPECT_EQ(place, app::MainWindow::kStatusPlace);
    EXPECT_GT(place.top(), notices->geometry().bottom());
    EXPECT_LE(place.bottom(), form->rect().bottom());
    for (QWidget* control : form->findChildren<QWidget*>()) {
        // Skipped: the line itself, separate top-level windows that only share the form as parent,
        // and hidden widgets, which cannot be covered.
        if (control == &Line() || control->isWindow() || !control->isVisible()) {
            continue;
        }
        // mapTo converts the control's origin into form coordinates. geometry() alone would be
        // relative to its own parent and miss nested controls.
        const QRect at(control->mapTo(form, QPoint()), control->size());
        EXPECT_FALSE(at.intersects(place)) << control->objectName().toStdString();
    }
}

TEST_F(StatusLine, CarriesTheNewestMessageOfTheTitleWholeAndFallsBackWhenItGoes) {
    const QString progress = QStringLiteral("申请中：第 3/40 件");
    Title().Set(TitleBoard::Slot::Apply, progress, false);
    EXPECT_EQ(Line().Text(), progress);
    const QString odds = QStringLiteral("按中奖机会勾选了 0 件，共 6 件：符合条件的 5 件中 3 件申请过，2 件缺人数或份数");
    Title().Set(TitleBoard::Slot::Notice, odds, true);
    EXPECT_EQ(Line().Text(), odds);
    // The title is cut at the window's width; the line is not.
    EXPECT_TRUE(window->windowTitle().contains(odds));
    EXPECT_TRUE(Line().ShownWhole());
    // The newer progress replaces the note; when the progress goes, the note is the newest left.
    Title().Set(TitleBoard::Slot::Apply, QStringLiteral("申请中：第 4/40 件"), false);
    EXPECT_EQ(Line().Text(), QStringLiteral("申请中：第 4/40 件"));
    // Setting an empty text clears that slot. The line then falls back to the newest message still
    // held, here the notice.
    Title().Set(TitleBoard::Slot::Apply, {}, false);
    EXPECT_EQ(Line().Text(), odds);
    Title().Set(TitleBoard::Slot::Notice, {}, false);
    // Once every slot is empty, the text is empty and no lines are shown at all.
    EXPECT_EQ(Line().Text(), QString());
    EXPECT_TRUE(Line().ShownLines().isEmpty());
}

// The run record uses the largest counts the messages would show, spans more than one day (86400 +
// 3600 seconds), and includes an outcome with an empty name.
TEST_F(StatusLine, TheLongestMessagesOfTheProgramShowWhole) {
    history::AutoRunRecord run;
    run.started = 1'800'000'000;
    run.ended = run.started + 86400 + 3600;
    run.collected = 1000;
    run.applied = 1000;
    run.outcomes = {{app::ToGbk(QStringLiteral("申请成功")), 400},
                    {app::ToGbk(QStringLiteral("重复申请")), 300},
                    {app::ToGbk(QStringLiteral("申请失败")), 200},
                    {"", 99}};
    run.summary = app::ToGbk(QStringLiteral("达到每天的申请上限"));
    run.exitCode = 3;
    const QString texts[] = {
        QStringLiteral("申请结束：成功 1000，失败 1000，重复 1000，达到上限 1000，无明确答复 1000"),
        QStringLiteral("申请已停止：成功 1000，失败 1000，重复 1000，达到上限 1000，无明确答复 1000"),
        QStringLiteral("按中奖机会勾选了 0 件，共 1000 件：符合条件的 1000 件中 500 件申请过，500 件缺人数或份数"),
        QStringLiteral("采集完成：共 1000 件；第 10 页的格式无法识别"),
        QStringLiteral("未检测到登录：请关闭程序，登录后再试"),
        QStringLiteral("共 1000 件，已勾选 1000 件　上次申请：成功 1000，失败 1000，重复 1000，达到上限 1000"),
        QStringLiteral("自动运行已结束：") + app::AutoRunLine(run),
    };
    for (const QString& text : texts) {
        Title().Set(TitleBoard::Slot::Notice, text, false);
        ASSERT_EQ(Line().Text(), text);
        EXPECT_TRUE(Line().ShownWhole()) << text.toStdString();
        // Spaces and newlines are ignored, so wrapping may break the text anywhere. However, every
        // character must appear, in order, across the shown lines.
        EXPECT_EQ(WithoutSpaces(Line().ShownLines().join(QString())), WithoutSpaces(text)) << text.toStdString();
        // A message shown whole gets no tooltip.
        EXPECT_TRUE(Line().toolTip().isEmpty());
    }
}

TEST_F(StatusLine, ATextLongerThanTheStripIsCutShortAndWholeInTheTooltip) {
    // The 300-character path segment makes the text longer than the strip can hold at any width.
    const QString path = QStringLiteral("/home/user/") + QString(300, QLatin1Char('x')) + QStringLiteral("/quorvane.lock");
    const QString text = QStringLiteral("无法申请：") + path + QStringLiteral(" 不是普通文件");
    Title().Set(TitleBoard::Slot::Notice, text, true);
    EXPECT_EQ(Line().Text(), text);
    EXPECT_FALSE(Line().ShownWhole());
    ASSERT_FALSE(Line().ShownLines().isEmpty());
    // The cut is marked by U+2026 at the end of the last shown line, while the first line still
    // starts at the text's beginning.
    EXPECT_TRUE(Line().ShownLines().last().endsWith(QChar(0x2026)));
    EXPECT_TRUE(Line().ShownLines().first().startsWith(QStringLiteral("无法申请：/home/user/")));
    EXPECT_EQ(WithoutSpaces(testing_support::ShownToolTip(Line().toolTip())), WithoutSpaces(text));
    // A short text afterwards is whole again, without a tooltip.
    Title().Set(TitleBoard::Slot::Notice, QStringLiteral("自动运行正在申请，请稍后"), true);
    EXPECT_TRUE(Line().ShownWhole());
    EXPECT_TRUE(Line().toolTip().isEmpty());
}

TEST_F(StatusLine, AScreenReaderReadsItAsAStatusBarNamedByItsMessage) {
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(&Line());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->role(), QAccessible::StatusBar);
    // The line has a name even before this test sets a message.
    EXPECT_FALSE(line->text(QAccessible::Name).isEmpty());
    const QString text = QStringLiteral("采集完成：共 40 件；第 2 页没有得到答复");
    Title().Set(TitleBoard::Slot::Collect, text, true);
    EXPECT_EQ(line->text(QAccessible::Name), text);
}

TEST_F(StatusLine, ItsTextStandsOutFromItsBackground) {
    Title().Set(TitleBoard::Slot::Notice, QStringLiteral("申请结束：成功 2，失败 1，重复 1，达到上限 1"), false);
    const QImage image = Line().grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The background is what the corner shows; the text, the pixels that differ most from it.
    const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
    // Starts at 1.0, the ratio of a colour with itself. A grab that showed only the background
    // therefore stays at 1 and fails the check.
    double most = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, Contrast(image.pixelColor(x, y), background));
        }
    }
    // 4.5 is the WCAG AA minimum contrast for normal text.
    EXPECT_GE(most, 4.5) << "background " << background.name().toStdString();
    // The palette's foreground and background roles are checked too, not just the pixels one
    // rendering happened to produce.
    EXPECT_GE(Contrast(Line().palette().color(Line().foregroundRole()), Line().palette().color(Line().backgroundRole())),
              4.5);
}

} // namespace
