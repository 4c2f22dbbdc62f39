// Tests that need a session bus of their own: run only through private-bus.sh, which starts one
// and gives the run private home, data and runtime folders.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/common/HistoryWork.h"
#include "app/common/Startup.h"
#include "app/window/settings/DailyRunWidget.h"

int main(int argc, char** argv) {
    // As the program starts: the toolkit finds a UTF-8 locale whatever the caller's.
    app::UseUtf8Locale();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no bus; running them without the private one would reach the
    // user's own keyring.
    if (!::testing::GTEST_FLAG(list_tests) && std::getenv("QUORVANE_PRIVATE_BUS") == nullptr) {
        std::fputs("test_app_bus: run through tests/app/bus/private-bus.sh\n", stderr);
        return 2;
    }
    // The settings dialog's tests show windows; nothing here needs a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the program does before it ends: work left on the history's or the timer's threads
    // finishes before the statics it uses go.
    app::WaitForHistoryWork();
    app::WaitForDailyRunWork();
    return result;
}
