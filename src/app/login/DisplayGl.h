#pragma once

// The login window's OpenGL on an X display that can only rasterise it in software.

#include <string>
#include <vector>

namespace app {

// An X server offers OpenGL in hardware only through direct rendering: DRI3 or DRI2 (Mesa's
// drivers) or NVIDIA's own GLX (NV-GLX). Without any of them (Xvfb, most VNC and nested servers)
// OpenGL is Mesa's software rasteriser, for which the browser turns WebGL and GPU rasterisation
// off by its own block list.
bool OnlySoftwareGl(const std::vector<std::string>& serverExtensions);

// On such an X display, and unless the user chose the browser's flags or Qt's OpenGL or scene
// graph: the login window draws without OpenGL (QT_XCB_GL_INTEGRATION=none, Qt Quick's software
// scene graph), so the engine runs its compositor in software too. The page sees the same (no
// WebGL either way, the same canvas pixels) and the window the same pixels, and the process loads
// no software rasteriser (about 100 MB resident with Mesa's llvmpipe). Called before the
// application object exists; true when it did so.
bool DrawWithoutSoftwareGl();

} // namespace app
