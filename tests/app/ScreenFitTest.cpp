// Every window opens within its screen's available area with every control in reach, on the
// screen the test runs with and at the scale it sets. CTest runs these once more at the scales
// 1.5 and 2 on a 1280×1024 screen (QT_SCALE_FACTOR is read when the application starts).

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/HistoryWork.h"
#include "app/login/LoginWindow.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/history/ExportFile.h"
#include "app/window/history/HistoryActions.h"
#include "app/window/history/HistoryModel.h"
#include "app/window/history/HistoryWindow.h"
#include "app/window/settings/SettingsDialog.h"
#include "collect/RunSettings.h"

namespace {

using testing_support::WaitUntil;

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Its frame within the available area, once it is shown and any moving after the show is done;
// every control it shows can be scrolled into view.
void ExpectFitsAndReaches(QWidget* window) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect room = window->screen()->availableGeometry();
    EXPECT_TRUE(WaitUntil([&] { return room.contains(window->frameGeometry()); }, 3000))
        << window->objectName().toStdString() << ": frame " << Describe(window->frameGeometry()) << " in "
        << Describe(room) << " at scale " << window->devicePixelRatio();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isWindow() || !control->isVisibleTo(window) || control->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // Inner areas first, then the ones around them.
        for (QWidget* up = control->parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(control, 0, 0);
            }
        }
        const QRect at(control->mapTo(window, QPoint()), control->size());
        const bool fitsAtAll = control->width() <= window->width() && control->height() <= window->height();
        // A pixel of slack: the form puts the category tabs at x -1.
        const QRect inside = window->rect().adjusted(-1, -1, 1, 1);
        EXPECT_TRUE(fitsAtAll ? inside.contains(at) : inside.intersects(at))
            << window->objectName().toStdString() << ": " << control->metaObject()->className() << " "
            << control->objectName().toStdString() << " at " << Describe(at) << " in " << Describe(window->rect());
    }
}

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override { testing_support::CloseAllWindows(); }
    void TearDown() override {
        app::WaitForHistoryWork();
        testing_support::CloseAllWindows();
    }
};

TEST_F(ScreenFit, TheMainWindowAndWhatItOpens) {
    auto main = std::make_unique<app::MainWindow>();
    main->Open();
    ExpectFitsAndReaches(main.get());
    ASSERT_TRUE(WaitUntil([&] { return main->HistoryReady(); }));
    // The controls keep their places, on a canvas when the window scrolls.
    QWidget* button = main->findChild<QWidget*>(QStringLiteral("按钮_申请"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(100, 193, 75, 25));

    ASSERT_TRUE(main->History().Enabled());
    app::HistoryWindow* history = app::OpenHistoryWindow(main->History(), main.get());
    history->setObjectName(QStringLiteral("申请记录"));
    ExpectFitsAndReaches(history);
    // Nothing recorded yet: no bar to scroll under the bare headers.
    ASSERT_TRUE(WaitUntil([&] { return history->Model().rowCount() == 0; }));
    EXPECT_FALSE(history->Table()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(main->List()->horizontalScrollBar()->isVisible());
    history->close();

    app::SettingsDialog settings(collect::RunSettings{}, true, {}, main.get());
    settings.setObjectName(QStringLiteral("设置"));
    settings.show();
    ExpectFitsAndReaches(&settings);
    settings.close();

    app::ShowExportNote(main.get(), QStringLiteral("/home/quorvane-user/文档/申请记录/2026 年 12 月/申请记录.csv"),
                        app::ExportResult{false, ENOSPC, false});
    QMessageBox* note = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (note = main->findChild<QMessageBox*>(QStringLiteral("ExportNote"))); }));
    ExpectFitsAndReaches(note);
    note->close();
}

TEST_F(ScreenFit, TheLoginWindow) {
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    login.show();
    ExpectFitsAndReaches(&login);
    QWidget* button = login.findChild<QWidget*>(QStringLiteral("按钮_取登陆Cookie"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(249, 278, 288, 32));
    login.close();
}

} // namespace
