// States a user reads at a glance: text colours against the background, the notes of unattended
// runs and of ticking by odds, the message boxes' title bars, the login window at start and the
// program's icon.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTest>
#include <QWebEngineView>
#include <ctime>
#include <gtest/gtest.h>

#include "AppTesting.h"
#include "app/common/WindowStyle.h"
#include "app/login/LoginWindow.h"
#include "app/window/AutoRunWatch.h"
#include "app/window/MainWindow.h"
#include "app/window/OutcomeColors.h"
#include "app/window/RuleCommands.h"
#include "app/window/history/ExportFile.h"
#include "history/HistoryStore.h"

namespace {

using app::FromGbk;

TEST(TextColours, EveryTextColourReadsAtLeastFourAndAHalfToOneOnWhite) {
    // The measure itself: the extremes, and the grey the applied-before titles used to have.
    EXPECT_DOUBLE_EQ(app::ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(app::ContrastRatio(Qt::white, Qt::white), 1.0);
    EXPECT_NEAR(app::ContrastRatio(QColor(Qt::gray), Qt::white), 2.6, 0.05);
    EXPECT_DOUBLE_EQ(app::ContrastRatio(Qt::white, QColor(0x77, 0x77, 0x77)),
                     app::ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white));

    const struct {
        const char* name;
        QColor colour;
    } texts[] = {
        {"applied before", app::AppliedBeforeTextColor()},
        {"申请成功", *app::OutcomeTextColor("申请成功")},
        {"申请失败", *app::OutcomeTextColor("申请失败")},
        {"重复申请", *app::OutcomeTextColor("重复申请")},
        {"达到上限", *app::OutcomeTextColor("达到上限")},
    };
    for (const auto& t : texts) {
        EXPECT_GE(app::ContrastRatio(t.colour, Qt::white), 4.5) << FromGbk(t.name).toStdString();
    }
}

// Seconds of a local time.
std::int64_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(AutoRunLine, ShowsOneTimeForARunWithinOneMinuteAndTheEndDayPastMidnight) {
    const struct {
        const char* name;
        std::int64_t started;
        std::int64_t ended;
        QString when;
    } cases[] = {
        {"same minute", Local(2026, 12, 14, 4, 2, 1), Local(2026, 12, 14, 4, 2, 58), QStringLiteral("2026-12-14 04:02")},
        {"same second", Local(2026, 12, 14, 4, 2, 1), Local(2026, 12, 14, 4, 2, 1), QStringLiteral("2026-12-14 04:02")},
        {"next minute", Local(2026, 12, 14, 4, 2, 59), Local(2026, 12, 14, 4, 3, 0),
         QStringLiteral("2026-12-14 04:02–04:03")},
        {"past midnight", Local(2026, 12, 14, 23, 58, 0), Local(2026, 12, 15, 0, 3, 0),
         QStringLiteral("2026-12-14 23:58–2026-12-15 00:03")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        history::AutoRunRecord run;
        run.started = c.started;
        run.ended = c.ended;
        run.collected = 4;
        run.applied = 2;
        EXPECT_EQ(app::AutoRunLine(run), c.when + QStringLiteral("：采集 4 件，申请 2 件"));
    }
}

TEST(OddsTickNote, SaysWhyNothingWasTickedAsFarAsThePickSaw) {
    const struct {
        const char* name;
        collect::TickOutcome outcome;
        collect::OddsTally tally;
        QString says;
    } cases[] = {
        {"some ticked: no reason", {6, 3}, {6, 2, 1}, QStringLiteral("按中奖机会勾选了 3 件，共 6 件")},
        {"empty list", {0, 0}, {}, QStringLiteral("按中奖机会勾选了 0 件，共 0 件：列表为空")},
        {"no row passes the rules", {5, 0}, {0, 0, 0}, QStringLiteral("按中奖机会勾选了 0 件，共 5 件：没有商品符合勾选条件")},
        {"all applied before", {5, 0}, {3, 3, 0}, QStringLiteral("按中奖机会勾选了 0 件，共 5 件：符合条件的 3 件都申请过")},
        {"none with both figures", {5, 0}, {2, 0, 2},
         QStringLiteral("按中奖机会勾选了 0 件，共 5 件：符合条件的 2 件都缺人数或份数")},
        {"both", {5, 0}, {4, 1, 3},
         QStringLiteral("按中奖机会勾选了 0 件，共 5 件：符合条件的 4 件中 1 件申请过，3 件缺人数或份数")},
        // The list changed between the pick and the ticks: no reason is known.
        {"nothing known", {5, 0}, {2, 0, 0}, QStringLiteral("按中奖机会勾选了 0 件，共 5 件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::OddsTickNote(c.outcome, c.tally), c.says);
    }
}

TEST(MessageBoxes, OfferTheCloseButtonOnlyNeitherMinimiseNorMaximise) {
    QWidget parent;
    parent.show();
    app::ShowExportNote(&parent, QStringLiteral("/tmp/x.csv"), app::ExportResult{true});
    auto* box = parent.findChild<QMessageBox*>(QStringLiteral("ExportNote"));
    ASSERT_NE(box, nullptr);
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_EQ(box->windowType(), Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    box->done(QMessageBox::Ok);
    testing_support::RunDeferredDeletes();
}

TEST(LoginWindowAtStart, SaysWhatToDoInItsTitleAndTheTypingGoesToThePage) {
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    login.activateWindow();
    EXPECT_EQ(login.windowTitle(), QStringLiteral("登录淘宝 — Quorvane"));
    QWidget* browser = login.Browser();
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == browser || browser->isAncestorOf(focus));
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
}

TEST(ProgramIcon, IsBuiltInForWhenTheIconThemeHasNone) {
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("quorvane-test-no-such-theme"));
    const QIcon icon = app::ProgramIcon();
    QIcon::setThemeName(theme);
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Drawn, not blank: some pixel is opaque.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                drawn = qAlpha(image.pixel(x, y)) == 255;
            }
        }
        EXPECT_TRUE(drawn);
    }
}

} // namespace

namespace {

// Whether a pixel is drawn darker than the list's white and the window's grey, as a frame line is.
bool Dark(QRgb pixel) {
    return qGray(pixel) < 215;
}

// The window drawn at each scale as the screen would show it: every edge of the list keeps its line.
TEST(ItemList, KeepsAllFourBordersAtFractionalScales) {
    app::MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* list = window.findChild<QWidget*>(QStringLiteral("超级列表框_商品列表"));
    ASSERT_NE(list, nullptr);
    const QRect at = list->geometry();
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        QImage image((QSizeF(window.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::magenta);
        window.render(&image);
        // Device pixels of each edge: a dark one somewhere within the first or last 1.5 pixels
        // along the middle of that edge.
        const auto column = [&](qreal x) {
            const int from = qFloor(x * scale), to = qCeil((x + 1) * scale) - 1;
            int dark = 0;
            for (int y = qRound((at.top() + 40) * scale); y < qRound((at.bottom() - 40) * scale); ++y) {
                bool any = false;
                for (int dx = from; dx <= to; ++dx) {
                    any = any || Dark(image.pixel(dx, y));
                }
                dark += any ? 1 : 0;
            }
            return dark == qRound((at.bottom() - 40) * scale) - qRound((at.top() + 40) * scale);
        };
        const auto row = [&](qreal y) {
            const int from = qFloor(y * scale), to = qCeil((y + 1) * scale) - 1;
            int dark = 0;
            for (int x = qRound((at.left() + 40) * scale); x < qRound((at.right() - 40) * scale); ++x) {
                bool any = false;
                for (int dy = from; dy <= to; ++dy) {
                    any = any || Dark(image.pixel(x, dy));
                }
                dark += any ? 1 : 0;
            }
            return dark == qRound((at.right() - 40) * scale) - qRound((at.left() + 40) * scale);
        };
        EXPECT_TRUE(column(at.left())) << "left";
        EXPECT_TRUE(column(at.right())) << "right";
        EXPECT_TRUE(row(at.top())) << "top";
        EXPECT_TRUE(row(at.bottom())) << "bottom";
    }
}

} // namespace
