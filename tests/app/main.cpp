// The widget tests need one QApplication for the whole run, made before any test.

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "AppTesting.h"
#include "app/common/HistoryWork.h"
#include "app/common/Startup.h"
#include "app/window/settings/DailyRunWidget.h"
#include "support/TempFolder.h"

int main(int argc, char** argv) {
    // As the program starts: the toolkit finds a UTF-8 locale whatever the caller's.
    app::UseUtf8Locale();
    // A 1280×1024 screen, the least the windows are laid out for, whoever starts the tests.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVANE_SOURCE_DIR "/tests/app/screen-1280x1024.json", 0);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --disable-component-update", 0);
    // No test reaches the marketplace: every host is a closed loopback port unless a test says otherwise.
    testing_support::PointHostsAtClosedPorts();
    unsetenv("QUORVANE_MAKER_SITE_URL");
    // Every main window opens its history here, never in the real home.
    testing_support::TempFolder data;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    // The lock files too, never in the user's runtime folder (where a real run would find them).
    setenv("QUORVANE_LOCK_FOLDER", (data / "locks").c_str(), 1);

    // The user's own settings never reach a test: the config folder is a fresh one of this run.
    std::string config = (QDir::tempPath() + QStringLiteral("/quorvane-test-config-XXXXXX")).toStdString();
    if (!mkdtemp(config.data())) {
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // As the program does before it ends: work a window left on the history's or the timer's
        // threads finishes before the statics it uses go.
        app::WaitForHistoryWork();
        app::WaitForDailyRunWork();
    }
    QDir(QString::fromStdString(config)).removeRecursively();
    return result;
}
