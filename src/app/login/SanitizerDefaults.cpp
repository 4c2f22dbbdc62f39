// Built into the programs that load the browser engine when they are built with the address
// sanitizer (QUORVANE_SANITIZE). The engine is not built with it: it frees some objects through a
// base of another size, and keeps some, as fontconfig and udev do, until the process ends. Those
// reports are about code not ours; the sanitizer keeps every other check, leaks of ours included.
// Freed memory is held back for use-after-free checks up to 32 MB rather than 256: the window tests
// measure the resident memory of a process that drains hundreds of megabytes from a pipe, which
// the sanitizer's hold would otherwise count.

extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:quarantine_size_mb=32";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           // Qt 6.8's graphics layer makes a fallback surface for the browser's compositor when
           // OpenGL cannot be had (as on the offscreen platform) and never deletes it; the surface,
           // its private part and its connections point at one another, so this names its allocation
           // and the rest is then reachable from it.
           "leak:QRhiGles2InitParams::newFallbackSurface\n"
           // Mesa's GLX, which Qt 6.8 opens on an X display, keeps its per-display state until the
           // process ends and drops the last pointer to it on the way.
           "leak:libGLX_mesa.so\n";
}
