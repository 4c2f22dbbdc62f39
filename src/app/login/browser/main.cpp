// The browser engine's helper processes for the login window (its zygotes, renderers and the odd
// utility process), in place of the engine's own helper program, which the login process names to
// the engine when this one is beside it. It runs the engine's own entry point, as that program
// does; what it adds is memory the helpers no longer keep:
// - every helper releases its libraries' relocation tables, read once at load time;
// - with the sandbox on, the zygote starts as the init process of its own pid namespace, sets up,
//   then forks the zygote that does the work and from then on only waits for it. At that fork it
//   releases its read-only pages, which its child keeps resident anyway: about 40 MB at the login
//   page that it would otherwise hold a second time for nothing.
// It is built without the sanitizers even in a sanitizer build: the engine's sandbox does not let
// their run-time work, and the engine's own helper is not built with them either.

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/common/LoadTimePages.h"

// The engine's entry point for its helper processes, which its own helper program calls too.
namespace QtWebEngineCore {
Q_DECL_IMPORT int processMain(int argc, const char** argv);
} // namespace QtWebEngineCore

// Inside the sandbox the time zone files cannot be opened: the engine answers these from the
// browser process instead, for a helper program that hands them to it, as the engine's own does.
namespace sandbox {
Q_DECL_IMPORT struct tm* localtime_override(const time_t* timep);
Q_DECL_IMPORT struct tm* localtime_r_override(const time_t* timep, struct tm* result);
} // namespace sandbox

extern "C" {
Q_DECL_EXPORT struct tm* localtime(const time_t* timep) {
    return sandbox::localtime_override(timep);
}
Q_DECL_EXPORT struct tm* localtime_r(const time_t* timep, struct tm* result) {
    return sandbox::localtime_r_override(timep, result);
}
}

int main(int argc, const char** argv) {
    if (argc < 2) {
        std::fputs("quorvane-browser: the browser helper of quorvane's login window, started by its browser only\n",
                   stderr);
        return 2;
    }
    app::ReleaseLoadTimePages();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--type=zygote") == 0) {
            app::ReleaseReadOnlyPagesWhenInitForks();
        }
    }
    // The application object may rearrange the arguments it is given; the engine reads the
    // originals.
    std::vector<std::vector<char>> copies;
    std::vector<char*> arguments;
    copies.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        copies.emplace_back(argv[i], argv[i] + std::strlen(argv[i]) + 1);
        arguments.push_back(copies.back().data());
    }
    arguments.push_back(nullptr);
    int count = argc;
    QCoreApplication application(count, arguments.data());
    return QtWebEngineCore::processMain(argc, argv);
}
