// quorvane-simulator: the trial platform on 127.0.0.1, for trying the program without the
// marketplace. Prints the environment that points the program at it and runs until Ctrl-C.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/Simulator.h"

namespace {

// Prints the options with their defaults to stdout; -h and --help arrive here as unknown options.
void Usage(const char* program) {
    std::printf("usage: %s [--port N] [--pages N] [--items N] [--delay-ms N] [--quiet]\n"
                "  --port   port on 127.0.0.1 (default 18080; 0 picks a free one)\n"
                "  --pages  listing pages per category or keyword (default 5)\n"
                "  --items  items per listing page (default 20)\n"
                "  --delay-ms  answer every request this many milliseconds late (default 0)\n"
                "  --quiet  do not print each request\n",
                program);
}

// Consumes the option's value and advances i past it. It accepts only a whole decimal number from
// 0 to 65535 with nothing after the digits, and with no value left it fails without moving i.
bool ReadNumber(int argc, char** argv, int& i, int& value) {
    if (i + 1 >= argc)
        return false;
    char* end = nullptr;
    long number = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || number < 0 || number > 65535)
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int port = 18080;
    int pages = 5;
    int items = 20;
    int delayMs = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool ok = true;
        // --items is further capped at 999 per listing page.
        if (arg == "--port")
            ok = ReadNumber(argc, argv, i, port);
        else if (arg == "--pages")
            ok = ReadNumber(argc, argv, i, pages);
        else if (arg == "--items")
            ok = ReadNumber(argc, argv, i, items) && items <= 999;
        else if (arg == "--delay-ms")
            ok = ReadNumber(argc, argv, i, delayMs);
        else if (arg == "--quiet")
            quiet = true;
        else
            ok = false;
        // An unknown option or a bad value prints the usage; -h and --help exit 0 and everything
        // else exits 2.
        if (!ok) {
            Usage(argv[0]);
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }

    // Blocked before the server's threads start, so only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A start-up failure reported as runtime_error, from building or configuring the simulator,
    // ends the program with status 1.
    try {
        testing_support::Simulator simulator(port);
        simulator.SetRecording(false);
        simulator.SetPages(pages);
        simulator.SetItemsPerPage(items);
        simulator.SetDelay(delayMs);
        if (!quiet) {
            // Without --quiet, each request's connection number and request line are printed and
            // flushed at once, so they show live even when stdout is piped.
            simulator.SetObserver([](const testing_support::RecordedRequest& request) {
                std::printf("[connection %d] %s\n", request.connection, request.requestLine.c_str());
                std::fflush(stdout);
            });
        }

        std::printf("Trial platform simulator listening on %s\n\n", simulator.Url("/").c_str());
        std::printf(
            "Scenario: %d listing pages of %d items for every category and keyword; items with an odd id\n"
            "are applied for by the short path, even ones by the question path; every application succeeds.\n\n",
            pages, items);
        std::printf("Point the program at it (in the shell that starts it):\n\n");
        // Each environment pair becomes an export line in single quotes, ready to paste into the
        // shell.
        for (const auto& [name, value] : simulator.Environment())
            std::printf("  export %s='%s'\n", name.c_str(), value.c_str());
        std::printf("\nthen start it with scripts/run.sh (or build/release/src/app/quorvane). In the login window\n"
                    "press the page's log-in button, then the capture button.\n\nPress Ctrl-C to stop.\n\n");
        std::fflush(stdout);

        // Blocks until SIGINT or SIGTERM, which the mask above keeps pending for sigwait, then
        // stops the simulator before returning 0.
        int received = 0;
        sigwait(&signals, &received);
        std::printf("\nStopping.\n");
        simulator.Stop();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "quorvane-simulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
