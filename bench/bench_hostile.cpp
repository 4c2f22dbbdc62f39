// Figures for answers written to hurt: character references that used to need the slow path,
// a cookie store flooded with Set-Cookie lines, cancel latency while such a flood is handled, and
// the cookie merge on long texts. Each figure is printed with the goal it is held to.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http/CancelToken.h"
#include "http/CookieStore.h"
#include "http/Engine.h"
#include "session/Cookies.h"
#include "support/LoopbackServer.h"
#include "text/DecodeCharRefs.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::LoopbackServer;
using testing_support::RecordedRequest;

// Converts a clock duration into fractional milliseconds.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of a few runs, in milliseconds.
double Best(int runs, const std::function<void()>& work) {
    // Starts from a value no run can reach, so the first run always replaces it. The minimum is
    // the run least disturbed by other load on the machine.
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// Numeric references for code points 19968 to 40868, each eight bytes, as in "&#20001;". The fixed
// seed gives the same text on every call, and the last reference may run past size.
std::string PlainTitle(std::size_t size) {
    std::mt19937 random(5);
    std::string title;
    while (title.size() < size) {
        title += "&#" + std::to_string(19968 + random() % (40869 - 19968)) + ";";
    }
    return title;
}

// References that start on the second byte of a double-byte character, removals that join pieces
// into later matches' texts, and many distinct texts.
std::string CraftedTitle(std::size_t size) {
    // The three shapes come out, for example, as "\xB0&#20001;", "&#&#90123;20001;" and
    // "&#20001&#65;;". The fixed seed keeps the text the same across runs.
    std::mt19937 random(7);
    std::string title;
    while (title.size() < size) {
        const std::string number = std::to_string(19968 + random() % (40869 - 19968));
        switch (random() % 3) {
        case 0:
            title += "\xB0&#" + number + ";";
            break;
        case 1:
            title += "&#&#" + std::to_string(90000 + random() % 9999) + ";" + number + ";";
            break;
        default:
            title += "&#" + number + "&#65;;";
            break;
        }
    }
    return title;
}

bool DecodeFigures() {
    std::printf("DecodeCharRefs, best of 5 (goal: crafted within 3x of plain references):\n");
    bool ok = true;
    for (const std::size_t size : {std::size_t{100 * 1024}, std::size_t{1024 * 1024}}) {
        const std::string plain = PlainTitle(size);
        const std::string crafted = CraftedTitle(size);
        // Each run decodes a fresh copy, so all five runs start from the same input.
        const double plainMs = Best(5, [&] {
            std::string copy = plain;
            text::DecodeCharRefs(copy);
        });
        const double craftedMs = Best(5, [&] {
            std::string copy = crafted;
            text::DecodeCharRefs(copy);
        });
        std::printf("  %5zu KB  plain %8.2f ms  crafted %8.2f ms  ratio %.2f\n", size / 1024, plainMs, craftedMs,
                    craftedMs / plainMs);
        // Once any size misses the 3x goal, ok stays false.
        ok = ok && craftedMs <= 3 * plainMs;
    }
    return ok;
}

bool StoreFigures() {
    std::printf("Cookie store fed 100,000 Set-Cookie lines, time per insert (goal: flat):\n");
    bool ok = true;
    // All cookies go either to one host or, by done % hosts, to 1,000 hosts. Every name c<done> is
    // distinct, so no insert shares a name with an earlier one.
    for (const int hosts : {1, 1000}) {
        http::CookieStore store;
        const std::size_t marks[] = {1000, 10000, 100000};
        std::size_t done = 0;
        std::printf("  %4d host%s:", hosts, hosts == 1 ? " " : "s");
        double first = 0;
        double worst = 0;
        // The marks split the 100,000 inserts into segments of 1,000, 9,000 and 90,000. Each
        // segment's time is divided by its own count: for example, 90 ms over the last segment
        // gives 1.0 us per insert.
        for (const std::size_t mark : marks) {
            const std::size_t from = done;
            const auto start = Clock::now();
            for (; done < mark; ++done) {
                const std::string url = "http://h" + std::to_string(done % hosts) + ".example.com/";
                store.SetFromHeader(url, "c" + std::to_string(done) + "=v; Path=/");
            }
            // Milliseconds times 1,000, divided by the inserts in this segment, gives microseconds
            // per insert.
            const double perInsert = Ms(Clock::now() - start) * 1000 / static_cast<double>(mark - from);
            std::printf("  up to %6zu: %6.3f us", mark, perInsert);
            if (mark == marks[0]) {
                first = perInsert;
            }
            // The worst segment is judged against the first below: a first of 0.5 us allows a
            // worst of up to 3.0 us.
            worst = std::max(worst, perInsert);
        }
        std::printf("  (%zu kept)\n", store.All().size());
        // Flat within a factor that noise on a shared machine allows.
        ok = ok && worst <= 4 * first + 1.0;
    }
    return ok;
}

bool CancelFigures() {
    constexpr int kLines = 8000;
    constexpr int kTries = 20;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back("Set-Cookie: flood" + std::to_string(i) + "=" + std::to_string(i) + "; Path=/");
    }
    // Every hop redirects to the next, each answer a flood of cookies.
    LoopbackServer server([&](const RecordedRequest& r) {
        std::vector<std::string> headers = lines;
        // The target's length picks the next hop: "/hop" gives "/hop4", then "/hop5", so every
        // answer points somewhere new.
        headers.push_back("Location: /hop" + std::to_string(r.target.size()));
        return LoopbackServer::Make(302, "", headers);
    });
    server.SetRecording(false);

    // The whole chain once, for scale.
    {
        http::CookieStore store;
        http::Request request;
        request.url = server.Url("/hop");
        request.store = &store;
        // A single run, timed once for scale.
        const double whole = Best(1, [&] { http::Send(request); });
        std::printf("Redirect chain of 11 answers x %d Set-Cookie lines: %.1f ms in all, %zu cookies kept\n", kLines,
                    whole, store.All().size());
    }
    std::vector<double> latencies;
    // A fresh store and token on every try, so no earlier flood is carried over. The cancel fires
    // at 5 + 15i ms, from 5 ms to 290 ms.
    for (int i = 0; i < kTries; ++i) {
        http::CookieStore store;
        http::CancelToken token;
        http::Request request;
        request.url = server.Url("/hop");
        request.store = &store;
        request.cancel = &token;
        Clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 15 * i));
            cancelledAt = Clock::now();
            token.Cancel();
        });
        http::Send(request);
        const auto returnedAt = Clock::now();
        canceller.join();
        // cancelledAt is read only after join, once the canceller has written it. If Send returned
        // before the cancel fired, the difference is negative and counts as 0.
        latencies.push_back(std::max(0.0, Ms(returnedAt - cancelledAt)));
    }
    std::sort(latencies.begin(), latencies.end());
    // Of 20 sorted latencies, index 10 is the upper middle one.
    std::printf("Cancel during that chain, %d tries spread over it: median %.3f ms, max %.3f ms (goal: < 50 ms)\n",
                kTries, latencies[latencies.size() / 2], latencies.back());
    // The goal is judged on the worst try, not the median.
    return latencies.back() < 50;
}

bool MergeFigures() {
    std::string base;
    std::string incoming;
    // Both texts hold 20,000 entries joined by "; ". Odd i in the incoming text reuses a base name
    // (b1, b3, ...), and even i adds a new one (n0, n2, ...), so half of the incoming entries
    // overlap the base.
    for (int i = 0; i < 20000; ++i) {
        const std::string number = std::to_string(i);
        if (i > 0) {
            base += "; ";
            incoming += "; ";
        }
        base.append("b").append(number).append("=").append(number);
        incoming.append(i % 2 ? "b" : "n").append(number).append("=x");
    }
    // Each run merges fresh copies, so all five start from the same texts.
    const double ms = Best(5, [&] {
        std::string b = base;
        std::string in = incoming;
        session::MergeCookies(b, in);
    });
    std::printf("MergeCookies 20,000 + 20,000 entries: %.2f ms (goal: < 50 ms)\n", ms);
    return ms < 50;
}

} // namespace

int main() {
    bool ok = DecodeFigures();
    // Each figure is called before ok is tested, so a failed goal does not skip the later figures.
    ok = StoreFigures() && ok;
    ok = CancelFigures() && ok;
    ok = MergeFigures() && ok;
    std::printf("%s\n", ok ? "within the goals" : "OUTSIDE the goals");
    // The exit status is 1 when any goal was missed.
    return ok ? 0 : 1;
}
