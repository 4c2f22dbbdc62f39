// The widget tests need one QApplication for the whole run, made before any test.

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TempFolder.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --disable-component-update", 0);
    // No test reaches the marketplace: every host is a closed loopback port unless a test says otherwise.
    for (const char* variable :
         {"QUORVANE_TRIAL_HOST", "QUORVANE_LOGIN_HOST", "QUORVANE_TOKEN_HOST", "QUORVANE_MOBILE_DETAIL_HOST"}) {
        setenv(variable, "127.0.0.1:1", 1);
    }
    setenv("QUORVANE_COOKIE_DOMAIN", "127.0.0.1", 1);
    unsetenv("QUORVANE_LOGIN_URL");
    unsetenv("QUORVANE_MAKER_SITE_URL");
    // Every main window opens its history here, never in the real home.
    testing_support::TempFolder data;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
