#include "app/login/DisplayGl.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace app {

namespace {

// The X server's extension names; nothing when no X server answers.
std::optional<std::vector<std::string>> ServerExtensions() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closing(connection, xcb_disconnect);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<xcb_list_extensions_reply_t, void (*)(void*)> reply(
        xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr), std::free);
    if (!reply) {
        return std::nullopt;
    }
    // The protocol bounds it: at most 255 names of at most 255 bytes.
    std::vector<std::string> names;
    for (xcb_str_iterator_t it = xcb_list_extensions_names_iterator(reply.get()); it.rem > 0; xcb_str_next(&it)) {
        names.emplace_back(xcb_str_name(it.data), static_cast<std::size_t>(xcb_str_name_length(it.data)));
    }
    return names;
}

} // namespace

bool OnlySoftwareGl(const std::vector<std::string>& serverExtensions) {
    return std::none_of(serverExtensions.begin(), serverExtensions.end(),
                        [](const std::string& name) { return name == "DRI3" || name == "DRI2" || name == "NV-GLX"; });
}

bool DrawWithoutSoftwareGl() {
    // The window goes to X when Qt is told so, or by default when there is an X display and no
    // Wayland one.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool onX = platform == "xcb" || platform.startsWith("xcb:") ||
                     (platform.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY") &&
                      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (!onX) {
        return false;
    }
    for (const char* chosen :
         {"QTWEBENGINE_CHROMIUM_FLAGS", "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_OPENGL"}) {
        if (qEnvironmentVariableIsSet(chosen)) {
            return false;
        }
    }
    const std::optional<std::vector<std::string>> extensions = ServerExtensions();
    if (!extensions || !OnlySoftwareGl(*extensions)) {
        return false;
    }
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("QT_QUICK_BACKEND", "software");
    return true;
}

} // namespace app
