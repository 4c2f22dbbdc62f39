// The widget tests need one QApplication for the whole run, made before any test.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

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

    // The program's settings (the "记住登录" choice) go to a folder of the run, never the user's.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
