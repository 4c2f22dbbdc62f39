#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// A plain client socket, closed on scope exit.
class Client {
public:
    // Connects to the given port on the loopback address; connected_ keeps whether connect
    // succeeded, so a test can see that a stopped server refuses.
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }

    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // A failed ASSERT here returns only from Send, and the test goes on. MSG_NOSIGNAL keeps a
        // send to a closed peer from raising SIGPIPE and ending the whole test program.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // One answer: head up to the empty line plus Content-Length bytes; "" when the server closed first.
    std::string ReadAnswer() {
        for (;;) {
            std::size_t headEnd = pending_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                // Only the exact, case-sensitive "Content-Length: " is looked for, and only inside
                // the head; 16 is that prefix's length, so stoul parses the digits after it.
                // Without the header the answer is the head alone.
                std::size_t lengthAt = pending_.find("Content-Length: ");
                std::size_t length = lengthAt < headEnd ? std::stoul(pending_.substr(lengthAt + 16)) : 0;
                // Example: if the blank line starts at index 60 and Content-Length is 4, then 60 +
                // 4 + 4 = 68 bytes must be buffered. Anything past that stays in pending_ for the
                // next call.
                if (pending_.size() >= headEnd + 4 + length) {
                    std::string answer = pending_.substr(0, headEnd + 4 + length);
                    pending_.erase(0, answer.size());
                    return answer;
                }
            }
            // Receive also fails after 5 seconds of silence, so "" can mean the server never
            // answered as well as that it closed.
            if (!Receive(5000))
                return {};
        }
    }

    // True when the server closed the connection within the time, having sent nothing more.
    bool ClosedSilently(int timeoutMs = 5000) { return !Receive(timeoutMs) && closed_ && pending_.empty(); }

    // True when nothing at all arrives within the time and the connection stays open.
    bool StaysSilent(int ms) { return !Receive(ms) && !closed_; }

private:
    // Waits up to timeoutMs for readable data and appends one recv of up to 4096 bytes. A poll
    // timeout or error returns false and leaves closed_ alone, while a recv of 0 or an error sets
    // it; that difference is what ClosedSilently and StaysSilent rely on.
    bool Receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[4096];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    // Bytes received but not yet handed out by ReadAnswer; they carry over from one call to the
    // next.
    std::string pending_;
};

// Answers 200 with the request target as the body and the method in an X-Method header, so each
// answer shows which request it belongs to.
RawResponse Echo(const RecordedRequest& request) {
    return LoopbackServer::Make(200, request.target, {"X-Method: " + request.method});
}

TEST(LoopbackServerTest, RecordsTheRequestExactlyAsSent) {
    LoopbackServer server([](const RecordedRequest&) {
        // The length 4 is given because the body holds a NUL byte, where a plain char pointer
        // would stop.
        return LoopbackServer::Make(201, std::string("\xD6\xD0\0x", 4), {"Set-Cookie: a=1; Path=/"});
    });
    // Mixes percent escapes, raw high bytes, a NUL and a trailing CRLF: 11 + 2 + 1 + 2 = 16 bytes.
    // This matches the content-length sent below, so the server must cut the body by length and
    // not by line.
    std::string body = std::string("q=%D6%D0&b=\xB0\xA1") + '\0' + "\r\n";
    std::string raw = "POST /json/apply.do?x=1&y= HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\n"
                      "Cookie: b=2; a=1\r\n"
                      "content-length: " +
                      std::to_string(body.size()) +
                      "\r\n"
                      "X-Empty:\r\n"
                      "\r\n" +
                      body;
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(raw.substr(0, 20)); // split across packets: the server must join them
    // The first 20 bytes, "POST /json/apply.do?", end inside the request line, so for 50 ms no
    // answer may come.
    ASSERT_TRUE(client.StaysSilent(50));
    client.Send(raw.substr(20));

    EXPECT_EQ(client.ReadAnswer(), "HTTP/1.1 201 Created\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 4\r\n\r\n" +
                                       std::string("\xD6\xD0\0x", 4));
    // Waits for the server's record before reading it.
    ASSERT_TRUE(server.WaitForRequests(1));
    RecordedRequest r = server.Requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/json/apply.do?x=1&y=");
    EXPECT_EQ(r.requestLine, "POST /json/apply.do?x=1&y= HTTP/1.1");
    // Header lines come back in order and unchanged, including a lower-case name and an empty
    // value.
    EXPECT_EQ(r.headerLines,
              (std::vector<std::string>{"Host: 127.0.0.1", "Cookie: b=2; a=1", "content-length: 16", "X-Empty:"}));
    // Joins the header lines with CRLF, without the request line or the closing blank line.
    EXPECT_EQ(r.headerBlock, "Host: 127.0.0.1\r\nCookie: b=2; a=1\r\ncontent-length: 16\r\nX-Empty:");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.raw, raw);
    // Connections are numbered from 1.
    EXPECT_EQ(r.connection, 1);
    // Header finds a name regardless of case and gives "" for an absent one.
    EXPECT_EQ(r.Header("COOKIE"), "b=2; a=1");
    EXPECT_EQ(r.Header("Content-Length"), "16");
    EXPECT_EQ(r.Header("Referer"), "");
}

TEST(LoopbackServerTest, KeepsConnectionsAliveAndNumbersThem) {
    LoopbackServer server(Echo);
    Client first(server.Port());
    // Two requests in one packet, then a third: all on connection 1, answered in order.
    first.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz");
    // The /a answer's body is its target, right after the blank line; the second answer stays
    // buffered in the client for the next read.
    EXPECT_NE(first.ReadAnswer().find("\r\n\r\n/a"), std::string::npos);
    // Shows the layout Make produces: extra headers, then Content-Length, then the body.
    EXPECT_NE(first.ReadAnswer().find("X-Method: POST\r\nContent-Length: 2\r\n\r\n/b"), std::string::npos);
    first.Send("GET /c HTTP/1.1\r\n\r\n");
    EXPECT_NE(first.ReadAnswer().find("\r\n\r\n/c"), std::string::npos);

    Client second(server.Port());
    second.Send("GET /d HTTP/1.1\r\n\r\n");
    EXPECT_NE(second.ReadAnswer().find("/d"), std::string::npos);

    std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].body, "xyz");
    // requests[2] is /c, sent after both earlier answers, still on connection 1.
    EXPECT_EQ(requests[2].connection, 1);
    EXPECT_EQ(requests[3].connection, 2);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST(LoopbackServerTest, ClosesAfterTheAnswerWhenAskedTo) {
    struct Case {
        std::string request;
        bool handlerCloses;
        bool expectClosed;
    };
    // HTTP/1.1 stays open unless the handler or a Connection: close header ends it; HTTP/1.0
    // closes unless it asks for Keep-Alive.
    const Case cases[] = {
        {"GET /x HTTP/1.1\r\n\r\n", false, false},
        {"GET /x HTTP/1.1\r\n\r\n", true, true},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", false, true},
        {"GET /x HTTP/1.0\r\n\r\n", false, true},
        {"GET /x HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A fresh server per case, destroyed at the end of the iteration. The lambda reads c by
        // reference, and c lives as long as the loop body.
        LoopbackServer server([&](const RecordedRequest&) {
            RawResponse r = LoopbackServer::Make(200, "ok");
            r.close = c.handlerCloses;
            return r;
        });
        Client client(server.Port());
        client.Send(c.request);
        EXPECT_NE(client.ReadAnswer(), "");
        if (c.expectClosed)
            EXPECT_TRUE(client.ClosedSilently());
        else
            EXPECT_TRUE(client.StaysSilent(30));
    }
}

TEST(LoopbackServerTest, HeldRequestGetsNoAnswerUntilReleaseClosesIt) {
    LoopbackServer server([](const RecordedRequest& request) {
        RawResponse r = LoopbackServer::Make(200, "ok");
        r.hold = request.target == "/hold";
        return r;
    });
    Client held(server.Port());
    held.Send("GET /hold HTTP/1.1\r\n\r\n");
    // Waiting for the record first makes the silence below mean a held answer, not a request still
    // in transit.
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_TRUE(held.StaysSilent(100));

    // Other connections are served meanwhile.
    Client other(server.Port());
    other.Send("GET /free HTTP/1.1\r\n\r\n");
    EXPECT_NE(other.ReadAnswer(), "");

    // Release closes the held connection without sending any answer.
    server.Release();
    EXPECT_TRUE(held.ClosedSilently());

    // A release lets go only what was held before it.
    Client later(server.Port());
    later.Send("GET /hold HTTP/1.1\r\n\r\n");
    // Three records: the first /hold, /free and this second /hold.
    ASSERT_TRUE(server.WaitForRequests(3));
    EXPECT_TRUE(later.StaysSilent(100));
    // Stop closes what Release left alone.
    server.Stop();
    EXPECT_TRUE(later.ClosedSilently());
}

TEST(LoopbackServerTest, StopReturnsWithIdlePartialAndHeldConnectionsOpen) {
    // Every request is held, so the default RawResponse is never sent.
    auto server = std::make_unique<LoopbackServer>([](const RecordedRequest&) {
        RawResponse r;
        r.hold = true;
        return r;
    });
    // Four states: no bytes sent, a head cut off, a body short of its 100 bytes, and a complete
    // held request.
    Client idle(server->Port());
    Client partialHead(server->Port());
    partialHead.Send("GET /x HTTP/1.1\r\nHost:");
    Client partialBody(server->Port());
    partialBody.Send("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
    Client held(server->Port());
    held.Send("GET /x HTTP/1.1\r\n\r\n");
    // Only held sent a whole request, so one record is expected.
    ASSERT_TRUE(server->WaitForRequests(1));
    // The port is kept because the server object is gone when the refused client connects.
    int port = server->Port();

    server.reset(); // the destructor stops and joins everything

    for (Client* c : {&idle, &partialHead, &partialBody, &held})
        EXPECT_TRUE(c->ClosedSilently());
    // Connecting after destruction fails, which shows the listening socket was closed too.
    Client refused(port);
    EXPECT_FALSE(refused.Connected());
}

TEST(LoopbackServerTest, AnswersWithoutKeepingRequestsWhenRecordingIsOff) {
    LoopbackServer server(Echo);
    server.SetRecording(false);
    Client client(server.Port());
    client.Send("GET /a HTTP/1.1\r\n\r\n");
    EXPECT_NE(client.ReadAnswer().find("/a"), std::string::npos);
    // The answer still came, but nothing was kept.
    EXPECT_TRUE(server.Requests().empty());

    server.SetRecording(true);
    client.Send("GET /b HTTP/1.1\r\n\r\n");
    client.ReadAnswer();
    ASSERT_EQ(server.Requests().size(), 1u);
    // ClearRequests empties the record while recording stays on.
    server.ClearRequests();
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace testing_support
