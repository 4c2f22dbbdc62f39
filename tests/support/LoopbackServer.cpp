/*
 * Serves HTTP/1.1 on the loopback interface with one thread per accepted connection. AcceptLoop
 * polls the listening socket together with a wake pipe, starts Serve for each connection and joins
 * threads that Finish has reported as done. Serve cuts requests out of a byte buffer by the blank
 * line and Content-Length, records them, and sends whatever the handler returns, or parks the
 * connection for a held answer until Release bumps a counter or Stop begins. One mutex guards the
 * recorded requests, worker map and counters, and one condition variable wakes both waiting tests
 * and held connections.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace testing_support {

namespace {

// Strips only spaces and tabs from both ends; an empty or all-blank string gives an empty result.
std::string TrimBlanks(const std::string& s) {
    std::size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    std::size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a send to a peer that has
// gone fail with an error instead of raising SIGPIPE; a zero return also counts as failure.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends what the peer sends next; false once the connection is closed or shut down.
bool ReceiveMore(int fd, std::string& buffer) {
    // Returns after the first chunk, whatever its size, so callers loop until their buffer holds
    // what they need; recv returning 0 means the peer has finished sending.
    char chunk[16384];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Splits the head, everything before the blank line. "GET /a?b HTTP/1.1\r\nHost: x" gives method
// "GET", target "/a?b" and one header line "Host: x"; a head with no CR LF becomes a request line
// alone.
RecordedRequest ParseHead(const std::string& head) {
    RecordedRequest request;
    std::size_t lineEnd = head.find("\r\n");
    request.requestLine = head.substr(0, lineEnd);
    if (lineEnd != std::string::npos)
        request.headerBlock = head.substr(lineEnd + 2);

    std::size_t firstSpace = request.requestLine.find(' ');
    request.method = request.requestLine.substr(0, firstSpace);
    if (firstSpace != std::string::npos) {
        std::size_t secondSpace = request.requestLine.find(' ', firstSpace + 1);
        request.target = request.requestLine.substr(
            firstSpace + 1, secondSpace == std::string::npos ? std::string::npos : secondSpace - firstSpace - 1);
    }

    std::size_t pos = 0;
    // The lineEnd check keeps a head without CR LF from producing header lines; the last line has
    // no CR LF after it because the head stops before the blank line.
    while (lineEnd != std::string::npos && pos < request.headerBlock.size()) {
        std::size_t next = request.headerBlock.find("\r\n", pos);
        request.headerLines.push_back(request.headerBlock.substr(pos, next == std::string::npos ? next : next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 2;
    }
    return request;
}

// Reads the leading decimal digits of the first Content-Length header and stops at the first other
// character: "12abc" gives 12, and a missing or non-numeric value gives 0, meaning no body.
std::size_t ContentLength(const RecordedRequest& request) {
    std::string value = request.Header("Content-Length");
    std::size_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        length = length * 10 + static_cast<std::size_t>(c - '0');
        if (length > (std::size_t{1} << 30))
            return 0; // nonsense from a broken client: treat as no body rather than wait forever
    }
    return length;
}

// Closes when asked with Connection: close, and for HTTP/1.0 (judged by the last eight characters
// of the request line) unless it asks for keep-alive; anything else keeps the connection for the
// next request.
bool WantsClose(const RecordedRequest& request) {
    std::string connection = request.Header("Connection");
    if (EqualsIgnoringCase(connection, "close"))
        return true;
    bool http10 = request.requestLine.size() >= 8 &&
                  request.requestLine.compare(request.requestLine.size() - 8, 8, "HTTP/1.0") == 0;
    return http10 && !EqualsIgnoringCase(connection, "keep-alive");
}

// Unknown codes get the generic phrase; Make takes an explicit reason for those.
const char* ReasonFor(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Returns only the first matching header's value, trimmed, or empty when none matches; lines
// without a colon are skipped.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const std::string& line : headerLines) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (EqualsIgnoringCase(TrimBlanks(line.substr(0, colon)), name))
            return TrimBlanks(line.substr(colon + 1));
    }
    return {};
}

LoopbackServer::LoopbackServer(Handler handler, int port) : handler_(std::move(handler)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int on = 1;
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it has
    // closed.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 128) != 0) {
        std::string error = std::strerror(errno);
        close(listenFd_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
    }
    socklen_t length = sizeof address;
    // With port 0 the kernel picks the port at bind, so the real one is read back here for Port
    // and Url.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);

    // The pipe's write end is how Stop wakes the accept thread out of poll, which waits with no
    // timeout.
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
        std::string error = std::strerror(errno);
        close(listenFd_);
        throw std::runtime_error("pipe: " + error);
    }
    // Started last, once every field AcceptLoop reads is set; any throw above happens before a
    // thread exists.
    acceptThread_ = std::thread(&LoopbackServer::AcceptLoop, this);
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

std::string LoopbackServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::Url(const std::string& pathAndQuery) const {
    return "http://" + HostPort() + pathAndQuery;
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void LoopbackServer::SetRecording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

int LoopbackServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool LoopbackServer::WaitForRequests(std::size_t n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

void LoopbackServer::Release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
}

int LoopbackServer::HeldClosedByClient() const {
    std::lock_guard lock(mutex_);
    return heldClosed_;
}

bool LoopbackServer::WaitForHeldClosed(int n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return heldClosed_ >= n; });
}

// Runs once: the exchange makes later calls, including the destructor's, return at once.
void LoopbackServer::Stop() {
    if (stopping_.exchange(true))
        return;
    if (wakeFds_[1] >= 0) {
        ssize_t ignored = write(wakeFds_[1], "x", 1);
        (void)ignored;
    }
    // The accept thread is joined before the workers are collected, so no worker can be added to
    // workers_ after the swap below.
    if (acceptThread_.joinable())
        acceptThread_.join();

    std::map<int, std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Wakes every worker blocked in recv or send; a held one sees stopping_ on the notify.
        for (int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
        // Workers are joined outside the lock because each one's Finish takes mutex_; finished_ is
        // cleared because all its entries are now in the swapped map.
        workers.swap(workers_);
        finished_.clear();
        changed_.notify_all();
    }
    for (auto& [connection, worker] : workers)
        worker.join();

    // Descriptors are closed only after every thread that uses them has been joined.
    if (listenFd_ >= 0)
        close(listenFd_);
    for (int& fd : wakeFds_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    listenFd_ = -1;
}

// Content-Length is always added from the body's size after the given header lines, so those lines
// should not carry one; an empty reason takes the phrase from ReasonFor.
RawResponse LoopbackServer::Make(int status, const std::string& body, const std::vector<std::string>& headerLines,
                                 const std::string& reason) {
    RawResponse response;
    std::string& out = response.bytes;
    out.reserve(body.size() + 128);
    out += "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? ReasonFor(status) : reason) + "\r\n";
    for (const std::string& line : headerLines)
        out += line + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return response;
}

void LoopbackServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Readiness on the wake pipe, or a poll error other than EINTR, ends the loop.
        if (ready < 0 || stopping_ || fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: a short pause keeps the loop from spinning on a
            // connection that stays pending.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        int on = 1;
        // Turns off Nagle's algorithm so small answers and trickled chunks go out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            std::lock_guard lock(mutex_);
            // A connection accepted after Stop has begun is closed here without a worker.
            if (stopping_) {
                close(fd);
                return;
            }
            // Numbers start at 1 and count every accepted connection, including one whose thread
            // could not be started.
            int connection = ++connections_;
            openFds_.push_back(fd);
            try {
                workers_.emplace(connection, std::thread(&LoopbackServer::Serve, this, fd, connection));
            } catch (const std::system_error&) {
                openFds_.pop_back();
                close(fd);
            }
        }
        // Joins threads that have already ended, so finished connections do not pile up; this
        // happens only after an accept.
        ReapFinished();
    }
}

// Takes finished threads out under the lock and joins them after releasing it; each has already
// called Finish and has only its close and return left.
void LoopbackServer::ReapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        for (int connection : finished_) {
            auto it = workers_.find(connection);
            if (it != workers_.end()) {
                done.push_back(std::move(it->second));
                workers_.erase(it);
            }
        }
        finished_.clear();
    }
    for (std::thread& worker : done)
        worker.join();
}

// The fd leaves openFds_ before it is closed, so Stop never shuts down a descriptor number the
// system may already have given to a new connection.
void LoopbackServer::Finish(int fd, int connection) {
    {
        std::lock_guard lock(mutex_);
        std::erase(openFds_, fd);
        finished_.push_back(connection);
    }
    close(fd);
}

// Sends a chunked head, then every 100 ms until Release or Stop checks whether the client has
// closed and sends a one-byte chunk; no final zero-length chunk is ever sent.
void LoopbackServer::Trickle(int fd, unsigned releasesAtArrival) {
    bool open = SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::unique_lock lock(mutex_);
    const auto let = [&] { return stopping_ || releases_ != releasesAtArrival; };
    while (open && !changed_.wait_for(lock, std::chrono::milliseconds(100), let)) {
        lock.unlock();
        // The client's close shows as the end of what it sends, or as a send that fails.
        pollfd watch{fd, POLLIN, 0};
        char byte;
        // After poll reports readable, a peeked read returning 0 or an error means the client has
        // ended its side; any bytes it sent are left unread.
        const bool ended = poll(&watch, 1, 0) > 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
        open = !ended && SendAll(fd, "1\r\nx\r\n");
        lock.lock();
    }
    // Counted only when the client closed or a send failed; Release or Stop leaves open true and
    // counts nothing.
    if (!open) {
        ++heldClosed_;
        changed_.notify_all();
    }
}

// Bytes after one request stay in buffer and start the next, so pipelined requests are served in
// order.
void LoopbackServer::Serve(int fd, int connection) {
    std::string buffer;
    while (!stopping_) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReceiveMore(fd, buffer)) {
                Finish(fd, connection);
                return;
            }
        }

        RecordedRequest request = ParseHead(buffer.substr(0, headEnd));
        std::size_t length = ContentLength(request);
        std::size_t total = headEnd + 4 + length;
        // 100 Continue goes out only when the body has not already fully arrived.
        if (buffer.size() < total && EqualsIgnoringCase(request.Header("Expect"), "100-continue"))
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        while (buffer.size() < total) {
            if (!ReceiveMore(fd, buffer)) {
                Finish(fd, connection);
                return;
            }
        }
        request.body = buffer.substr(headEnd + 4, length);
        request.raw = buffer.substr(0, total);
        request.connection = connection;
        buffer.erase(0, total);

        // releases_ is read under the same lock that records the request, so a Release sent after
        // a test sees the request always frees this hold, and one sent earlier never does.
        unsigned releasesAtArrival;
        {
            std::lock_guard lock(mutex_);
            if (recording_)
                requests_.push_back(request);
            releasesAtArrival = releases_;
            changed_.notify_all();
        }

        RawResponse response;
        try {
            response = handler_(request);
        } catch (const std::exception& e) {
            // A throwing handler gets a 500 carrying its message, and the connection closes after
            // it.
            response = Make(500, std::string("handler failed: ") + e.what());
            response.close = true;
        }

        if (response.hold && response.trickle) {
            Trickle(fd, releasesAtArrival);
            break;
        }
        // A held answer ends the connection without sending anything; Finish then closes it.
        if (response.hold) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || releases_ != releasesAtArrival; });
            break;
        }
        // A failed send, or a close asked for by the handler or the client, ends the loop.
        if (!SendAll(fd, response.bytes) || response.close || WantsClose(request))
            break;
    }
    Finish(fd, connection);
}

} // namespace testing_support
