#pragma once

// A raw HTTP/1.1 server on 127.0.0.1 for tests: every request is recorded exactly as it arrived,
// and the answer is whatever bytes the handler returns. Connections are kept alive.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string target;                   // as on the request line
    std::string requestLine;              // without CR LF
    std::vector<std::string> headerLines; // in order, without CR LF
    std::string headerBlock;              // header lines joined by CR LF, no trailing CR LF
    std::string body;
    std::string raw;    // everything received for this request
    int connection = 0; // which accepted connection carried it (1, 2, ...)

    std::string Header(const std::string& name) const; // first value, name compared ignoring case
};

struct RawResponse {
    std::string bytes;  // complete answer: status line, headers, empty line, body
    bool close = false; // close the connection after sending
    bool hold = false;  // send nothing and keep the connection open until Release() or Stop()
    // With hold: a chunked answer's head at once, then a chunk of one byte every 100 ms, so that the
    // answer neither ends nor falls silent (no client time-out for silence ever comes). The client
    // closing the connection ends it and is counted (HeldClosedByClient).
    bool trickle = false;
};

class LoopbackServer {
public:
    using Handler = std::function<RawResponse(const RecordedRequest&)>;

    // Listens on 127.0.0.1:port (0: any free port); throws std::runtime_error when it cannot.
    explicit LoopbackServer(Handler handler, int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string HostPort() const;                           // "127.0.0.1:port"
    std::string Url(const std::string& pathAndQuery) const; // "http://127.0.0.1:port" + path

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    // Off: requests are answered but not kept (long runs would otherwise grow without bound).
    void SetRecording(bool on);
    int ConnectionCount() const;
    // Waits until at least n requests have arrived (false after the timeout).
    bool WaitForRequests(std::size_t n, int timeoutMs = 5000) const;

    // Lets held answers go: their connections are closed without an answer.
    void Release();
    // Trickling held answers whose connection the client closed.
    int HeldClosedByClient() const;
    // Waits until at least n have been (false after the timeout).
    bool WaitForHeldClosed(int n, int timeoutMs = 5000) const;
    void Stop();

    // Builds an answer: "HTTP/1.1 <status>" CR LF, the header lines, Content-Length, empty line, body.
    static RawResponse Make(int status, const std::string& body, const std::vector<std::string>& headerLines = {},
                            const std::string& reason = "");

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    void Finish(int fd, int connection);
    void Trickle(int fd, unsigned releasesAtArrival);
    void ReapFinished();

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    bool recording_ = true;
    int wakeFds_[2] = {-1, -1};          // wakes the accept loop on Stop()
    std::map<int, std::thread> workers_; // by connection number
    std::vector<int> finished_;          // connections whose thread has ended, to be joined
    std::vector<int> openFds_;
    int connections_ = 0;
    unsigned releases_ = 0; // a held answer waits until this moves on from its value at arrival
    int heldClosed_ = 0;
};

} // namespace testing_support
