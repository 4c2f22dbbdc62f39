// Figures of the request engine against a loopback server: sequential GETs through WebRequest
// next to the same GETs through one bare libcurl handle, the cost of a cookie text and a full
// store, and how quickly a cancel ends a request whose answer never comes.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "http/CancelToken.h"
#include "http/CookieStore.h"
#include "session/WebRequest.h"
#include "support/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::LoopbackServer;
using testing_support::RawResponse;
using testing_support::RecordedRequest;

// Requests per figure, rounds over the figures, and tries of the cancel test.
constexpr int kRequests = 2000;
constexpr int kRounds = 5;
constexpr int kCancelTries = 20;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// libcurl's write callback: it appends the received bytes to the string set as WRITEDATA.
// Returning the full count tells libcurl every byte was taken; any other value aborts the
// transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same request bytes as the engine's default block, through one easy handle kept open.
Clock::duration BareCurl(const std::string& url, int count) {
    // One easy handle serves every request, so its connection can be reused between them. The
    // header list is built once and freed after the loop.
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& line :
         {std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"), std::string("Accept: */*"),
          "Referer: " + url, std::string("Accept-Language: zh-cn"),
          std::string("Content-Type: application/x-www-form-urlencoded")}) {
        headers = curl_slist_append(headers, line.c_str());
    }
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // NOSIGNAL keeps libcurl from using signals for timeouts. An empty proxy string disables
    // proxies, including any set in the environment.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        body.clear();
        // The loop stops at the first failed or empty answer, and the time up to then is still
        // returned.
        if (curl_easy_perform(easy) != CURLE_OK || body.empty()) {
            std::fprintf(stderr, "bare request failed\n");
            break;
        }
    }
    // The elapsed time is taken before cleanup, so freeing the handle is not counted.
    const auto elapsed = Clock::now() - start;
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return elapsed;
}

// Each iteration is one WebRequest with the given cookie text and store. An empty answer is taken
// as failure and ends the loop early.
Clock::duration Engine(const std::string& url, int count, std::string* cookies, http::CookieStore* store) {
    session::RequestExtras extras;
    extras.store = store;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (session::WebRequest(url, 0, {}, cookies, nullptr, nullptr, nullptr, false, nullptr, {}, extras).empty()) {
            std::fprintf(stderr, "engine request failed\n");
            break;
        }
    }
    return Clock::now() - start;
}

} // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    LoopbackServer server([](const RecordedRequest& r) {
        // The cancel test below asks for "/held". "/session" sends a cookie with every answer,
        // which feeds the merge figure.
        if (r.target == "/held") {
            return RawResponse{"", false, true};
        }
        if (r.target == "/session") {
            return LoopbackServer::Make(200, "{\"ok\":true}", {"Set-Cookie: seen=1; Path=/"});
        }
        return LoopbackServer::Make(200, "{\"ok\":true}");
    });
    server.SetRecording(false);
    const std::string url = server.Url("/small");

    // One store stays empty. The other gets 50 cookies, each with a 20-character value, for the
    // server's host.
    http::CookieStore empty;
    http::CookieStore full;
    for (int i = 0; i < 50; ++i) {
        full.SetFromHeader(server.Url("/"), "c" + std::to_string(i) + "=" + std::string(20, 'v') + "; Path=/");
    }
    // A cookie text of 20 entries, such as "s0=kkkkkkkkkkkkkkkk; s1=...".
    std::string cookies;
    for (int i = 0; i < 20; ++i) {
        cookies += (i ? "; " : "") + ("s" + std::to_string(i) + "=" + std::string(16, 'k'));
    }
    // A warm-up of 200 requests through each path, left out of the figures.
    Engine(url, 200, nullptr, &empty);
    BareCurl(url, 200);

    // Each figure is the best of several rounds, the runs interleaved and their order turned
    // round each time: the machine is shared and its load changes from second to second.
    struct Figure {
        const char* name;
        std::function<Clock::duration()> run;
        double best = 1e300;
    };
    Figure figures[] = {
        {"WebRequest", [&] { return Engine(url, kRequests, nullptr, &empty); }},
        {"bare libcurl", [&] { return BareCurl(url, kRequests); }},
        {"WebRequest, 20-entry cookie text merged with the answer's cookie (store of 50 left out)",
         [&] { return Engine(server.Url("/session"), kRequests, &cookies, &full); }},
        {"WebRequest, the store's 50 cookies sent", [&] { return Engine(url, kRequests, nullptr, &full); }},
    };
    constexpr std::size_t kFigures = std::size(figures);
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kFigures; ++i) {
            // Even rounds run the figures in order 0 to 3 and odd rounds in order 3 to 0, so no
            // figure always runs first or last.
            Figure& figure = figures[round % 2 == 0 ? i : kFigures - 1 - i];
            figure.best = std::min(figure.best, Ms(figure.run()));
        }
    }
    std::printf("%d sequential GETs of a small answer on 127.0.0.1, best of %d rounds:\n", kRequests, kRounds);
    for (const Figure& figure : figures) {
        std::printf("  %-90s %8.1f ms  %6.1f us each\n", figure.name, figure.best, figure.best * 1000 / kRequests);
    }
    // The ratio of best times: for example, 1,100 ms against 1,000 ms gives 1.10, within the 1.15
    // limit.
    const double ratio = figures[0].best / figures[1].best;
    std::printf("  ratio WebRequest / bare libcurl: %.3f\n", ratio);

    std::vector<double> latencies;
    for (int i = 0; i < kCancelTries; ++i) {
        http::CancelToken token;
        Clock::time_point cancelledAt;
        // The canceller waits until the server has seen the request, then clears the record and
        // turns recording off again, so the cancel comes only once the request is being held.
        std::thread canceller([&] {
            server.SetRecording(true);
            server.WaitForRequests(1);
            server.ClearRequests();
            server.SetRecording(false);
            cancelledAt = Clock::now();
            token.Cancel();
        });
        session::RequestExtras extras;
        extras.cancel = &token;
        extras.store = &empty;
        session::WebRequest(server.Url("/held"), 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, extras);
        const auto returnedAt = Clock::now();
        canceller.join();
        // cancelledAt is read after join, once the canceller has set it.
        latencies.push_back(Ms(returnedAt - cancelledAt));
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("cancel while the answer is held, %d tries: median %.3f ms, max %.3f ms\n", kCancelTries,
                latencies[latencies.size() / 2], latencies.back());

    // Both the ratio and the worst cancel must pass for a zero exit.
    const bool ok = ratio <= 1.15 && latencies.back() < 50;
    std::printf("%s\n", ok ? "within the limits (ratio <= 1.15, cancel < 50 ms)" : "OUTSIDE the limits");
    return ok ? 0 : 1;
}
