// The widget tests need one QApplication for the whole run, made before any test.

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AppTesting.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --disable-component-update", 0);
    // No test reaches the marketplace: every host is a closed loopback port unless a test says otherwise.
    testing_support::PointHostsAtClosedPorts();
    unsetenv("QUORVANE_MAKER_SITE_URL");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
