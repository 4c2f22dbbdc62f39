// Which X servers leave the login window's OpenGL to a software rasteriser: those with neither
// Mesa's direct rendering (DRI3, DRI2) nor NVIDIA's GLX; on one (an Xvfb of the test's own) the
// login window draws without OpenGL, unless the user chose the browser's flags or Qt's OpenGL, or
// the window does not go to X.

#include <QDeadlineTimer>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/login/DisplayGl.h"

namespace {

struct ServerCase {
    const char* name;
    std::vector<std::string> extensions;
    bool onlySoftware;
};

void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.name;
}

class XServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(XServers, OnlyServersWithoutDirectRenderingAreSoftware) {
    EXPECT_EQ(app::OnlySoftwareGl(GetParam().extensions), GetParam().onlySoftware);
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, XServers,
    ::testing::Values(
        // As Xvfb answers: GLX in the server, but no direct rendering.
        ServerCase{"Xvfb", {"BIG-REQUESTS", "GLX", "MIT-SHM", "RANDR", "RENDER", "XFIXES", "XInputExtension"}, true},
        ServerCase{"NoExtensionAtAll", {}, true},
        // Mesa's drivers render directly; so does NVIDIA's own.
        ServerCase{"MesaDri3", {"GLX", "DRI3", "Present", "MIT-SHM"}, false},
        ServerCase{"MesaDri2Only", {"GLX", "DRI2"}, false},
        ServerCase{"NvidiaDriver", {"GLX", "NV-GLX", "NV-CONTROL"}, false},
        // Names are matched whole and as written.
        ServerCase{"LookalikeNames", {"DRI", "dri3", "DRI3-EXT", "NV-CONTROL"}, true}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// Sets or clears environment variables for the life of the object, then puts back what was there.
class Environment {
public:
    void Set(const char* name, const char* value) {
        if (saved_.count(name) == 0) {
            const char* before = std::getenv(name);
            saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct ChoiceCase {
    const char* name;
    const char* platform; // QT_QPA_PLATFORM, null: unset
    const char* wayland;  // WAYLAND_DISPLAY, null: unset
    const char* chosen;   // a variable the user set, null: none
    bool withoutGl;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class OnXvfb : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(OnXvfb, TheWindowDrawsWithoutOpenGlOnlyWhenItGoesToXAndNothingWasChosen) {
    const ChoiceCase& c = GetParam();
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QDeadlineTimer deadline(30000);
    while (!server.canReadLine() && server.state() == QProcess::Running && !deadline.hasExpired()) {
        server.waitForReadyRead(100);
    }
    const QByteArray number = server.readLine().trimmed();
    ASSERT_FALSE(number.isEmpty());

    Environment environment;
    environment.Set("DISPLAY", (":" + number.toStdString()).c_str());
    for (const char* name :
         {"QTWEBENGINE_CHROMIUM_FLAGS", "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_OPENGL"}) {
        environment.Set(name, nullptr);
    }
    environment.Set("QT_QPA_PLATFORM", c.platform);
    environment.Set("WAYLAND_DISPLAY", c.wayland);
    if (c.chosen) {
        environment.Set(c.chosen, "the user's");
    }

    EXPECT_EQ(app::DrawWithoutSoftwareGl(), c.withoutGl);
    auto value = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : "(unset)"); };
    if (c.withoutGl) {
        EXPECT_EQ(value("QT_XCB_GL_INTEGRATION"), "none");
        EXPECT_EQ(value("QT_QUICK_BACKEND"), "software");
    } else {
        // Nothing the user set is replaced, and nothing is added.
        EXPECT_EQ(value("QT_XCB_GL_INTEGRATION"),
                  c.chosen && std::string(c.chosen) == "QT_XCB_GL_INTEGRATION" ? "the user's" : "(unset)");
        EXPECT_EQ(value("QT_QUICK_BACKEND"),
                  c.chosen && std::string(c.chosen) == "QT_QUICK_BACKEND" ? "the user's" : "(unset)");
    }
    server.terminate();
    server.waitForFinished(10000);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, OnXvfb,
    ::testing::Values(ChoiceCase{"ToldXcb", "xcb", nullptr, nullptr, true},
                      ChoiceCase{"XcbByDefault", nullptr, nullptr, nullptr, true},
                      ChoiceCase{"XcbWithOptions", "xcb:nomitshm", nullptr, nullptr, true},
                      ChoiceCase{"Offscreen", "offscreen", nullptr, nullptr, false},
                      ChoiceCase{"WaylandByDefault", nullptr, "wayland-0", nullptr, false},
                      ChoiceCase{"TheUsersBrowserFlags", "xcb", nullptr, "QTWEBENGINE_CHROMIUM_FLAGS", false},
                      ChoiceCase{"TheUsersGlIntegration", "xcb", nullptr, "QT_XCB_GL_INTEGRATION", false},
                      ChoiceCase{"TheUsersSceneGraph", "xcb", nullptr, "QT_QUICK_BACKEND", false},
                      ChoiceCase{"TheUsersRhi", "xcb", nullptr, "QSG_RHI_BACKEND", false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(NoXServer, NothingAnswersNothingChanges) {
    Environment environment;
    // A display nobody serves.
    environment.Set("DISPLAY", ":65000");
    environment.Set("QT_QPA_PLATFORM", "xcb");
    for (const char* name :
         {"QTWEBENGINE_CHROMIUM_FLAGS", "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_OPENGL"}) {
        environment.Set(name, nullptr);
    }
    EXPECT_FALSE(app::DrawWithoutSoftwareGl());
    EXPECT_EQ(std::getenv("QT_XCB_GL_INTEGRATION"), nullptr);
    EXPECT_EQ(std::getenv("QT_QUICK_BACKEND"), nullptr);
}

} // namespace
