/*
 * Tests the socket layer over a real loopback TCP pair. SockReader's ring buffer serves single
 * characters, blocks and lines. Also covered are timed receives, address resolution, refused
 * connects and the partial count from SockSendAll. Connection builds the pair; a test writes on
 * the server side and often closes it first, so the reader sees the data and then the end of the
 * stream.
 */
#include "net/SockReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Socket.h"

namespace kaldra {
namespace {

using namespace platform;

// A loopback connection: client side made by the layer under test, server
// side a plain accepted socket that the test drives.
struct Connection {
    SockHandle client = -1;
    int server = -1;

    // Port zero from the value-initialised address lets the kernel pick a free port, which
    // getsockname reads back. On any failure, server stays -1, which every test asserts against.
    // The listener is closed once the single connection is accepted.
    Connection() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener);
            return;
        }
        client = SockCreate();
        if (SockConnectHost(client, "127.0.0.1", ntohs(addr.sin_port), 5000, true) == 0) {
            server = ::accept(listener, nullptr, nullptr);
        }
        ::close(listener);
    }
    ~Connection() {
        if (client != -1) {
            SockClose(client, true);
        }
        CloseServer();
    }
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    // The ASSERT only leaves this helper, not the test.
    void Send(const std::string& bytes) const {
        ASSERT_EQ(::send(server, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Resetting to -1 keeps the destructor from closing the descriptor a second time.
    void CloseServer() {
        if (server != -1) {
            ::close(server);
            server = -1;
        }
    }
};

// Bytes that arrived before the peer closed are still returned; the end then shows as
// kSockReaderEnd from GetChar and 0 from Read. Read returns the 4 bytes left even though the
// buffer holds 16. Free hands back the client handle, which Connection's destructor then closes.
TEST(SockReader, DataSentWithTheCloseIsStillDelivered) {
    Connection c;
    ASSERT_NE(c.server, -1);
    c.Send("hello");
    c.CloseServer();
    auto reader = SockReaderCreate(c.client, 10240);
    ASSERT_TRUE(reader);
    EXPECT_EQ(SockReaderGetChar(*reader, 2000), 'h');
    char buffer[16] = {};
    EXPECT_EQ(SockReaderRead(*reader, buffer, sizeof buffer, 2000), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(SockReaderGetChar(*reader, 2000), kSockReaderEnd);
    EXPECT_EQ(SockReaderRead(*reader, buffer, sizeof buffer, 2000), 0);
    EXPECT_EQ(SockReaderFree(std::move(reader), false), c.client);
}

// With nothing sent, the 50 ms receive fails with the timed-out code. The following read of "x"
// shows the timeout leaves the socket usable.
TEST(SockReader, ReceiveTimeOutFailsWith10060AndALaterCallStillWorks) {
    Connection c;
    ASSERT_NE(c.server, -1);
    char byte = 0;
    EXPECT_EQ(SockRecvTimed(c.client, &byte, 1, 50), -1);
    EXPECT_EQ(SockGetLastError(), kSockErrTimedOut);
    c.Send("x");
    EXPECT_EQ(SockRecvTimed(c.client, &byte, 1, 5000), 1);
    EXPECT_EQ(byte, 'x');
}

// A full line gives result 0 and status 0. A CR is dropped only right before LF, and a lone LF
// also ends a line. A line longer than the buffer is cut to size minus one bytes ("0123" in 5
// bytes) with status 1. A stream that ends mid-line gives -1 for both. The buffer is pre-filled
// with 'Z' so a missing terminator would show.
TEST(SockReader, GetLineCases) {
    struct Case {
        const char* name;
        std::string stream;  // everything the peer sends, then it closes
        std::size_t bufferSize;
        int result;
        int lineStatus;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"crlf", "HTTP/1.1 200 OK\r\nrest", 1024, 0, 0, "HTTP/1.1 200 OK"},
        {"lone lf", "\nrest", 1024, 0, 0, ""},
        {"bare cr kept inside", "a\rb\n", 1024, 0, 0, "a\rb"},
        {"longer than the buffer", "0123456789\n", 5, 0, 1, "0123"},
        {"ends mid-line", "no line end", 1024, -1, -1, ""},
        {"nothing at all", "", 1024, -1, -1, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Connection c;
        ASSERT_NE(c.server, -1);
        if (!tc.stream.empty()) {
            c.Send(tc.stream);
        }
        c.CloseServer();
        auto reader = SockReaderCreate(c.client, 10240);
        ASSERT_TRUE(reader);
        std::vector<char> buffer(tc.bufferSize, 'Z');
        int status = 99;
        EXPECT_EQ(SockReaderGetLine(*reader, buffer.data(), buffer.size(), status, 2000),
                  tc.result);
        EXPECT_EQ(status, tc.lineStatus);
        if (tc.result == 0) {
            EXPECT_EQ(std::string(buffer.data()), tc.text);
        }
    }
}

// A 4-byte buffer takes three characters per call; status 1 means the line goes on. The CRLF after
// "g" is dropped and ends the loop with status 0, leaving "next" unread.
TEST(SockReader, CutLineContinuesWithTheNextCall) {
    Connection c;
    ASSERT_NE(c.server, -1);
    c.Send("abcdefg\r\nnext\r\n");
    auto reader = SockReaderCreate(c.client, 10240);
    char buffer[4];
    int status = 0;
    std::string pieces;
    do {
        ASSERT_EQ(SockReaderGetLine(*reader, buffer, sizeof buffer, status, 2000), 0);
        pieces += buffer;
        pieces += status == 1 ? "|" : "$";
    } while (status == 1);
    EXPECT_EQ(pieces, "abc|def|g$");
}

// Three-byte block reads and line reads both have to cross the end of the ring, and after every
// read the unread count must stay within the capacity.
TEST(SockReader, RingWrapsForLinesAndBlocks) {
    // A 7-byte ring forces every read across its end at some point.
    Connection c;
    ASSERT_NE(c.server, -1);
    std::string stream;
    for (int i = 0; i < 50; ++i) {
        stream += "line" + std::to_string(i) + "\n" + "block" + std::to_string(i);
    }
    c.Send(stream);
    c.CloseServer();
    auto reader = SockReaderCreate(c.client, 7);
    ASSERT_TRUE(reader);
    for (int i = 0; i < 50; ++i) {
        char line[32];
        int status = 0;
        ASSERT_EQ(SockReaderGetLine(*reader, line, sizeof line, status, 2000), 0);
        ASSERT_EQ(std::string(line), "line" + std::to_string(i));
        const std::string expected = "block" + std::to_string(i);
        std::string got;
        while (got.size() < expected.size()) {
            char piece[3];
            const auto want = static_cast<std::int32_t>(
                std::min<std::size_t>(sizeof piece, expected.size() - got.size()));
            const auto n = SockReaderRead(*reader, piece, want, 2000);
            ASSERT_GT(n, 0);
            ASSERT_LE(reader->unread, reader->capacity);
            got.append(piece, static_cast<std::size_t>(n));
        }
        ASSERT_EQ(got, expected);
    }
    EXPECT_EQ(SockReaderGetChar(*reader, 2000), kSockReaderEnd);
}

// The invalid handle -1 gets no reader.
TEST(SockReader, NoReaderForNoSocket) {
    EXPECT_FALSE(SockReaderCreate(-1, 10240));
}

// Dotted addresses come back in network byte order, the same as inet_addr gives. "localhost" goes
// through the resolver.
TEST(Socket, ResolveTakesDottedAddressesWithoutLookup) {
    EXPECT_EQ(SockResolve("127.0.0.1", true), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(SockResolve("10.1.2.3", false), inet_addr("10.1.2.3"));
    EXPECT_EQ(SockResolve("localhost", true), htonl(INADDR_LOOPBACK));
    // A label over 63 characters cannot be put in a name query, so this fails
    // inside the resolver without any traffic.
    EXPECT_EQ(SockResolve(std::string(70, 'x') + ".test", true), kSockNoAddress);
}

// Binding to port zero gets a free port. Since the socket never listens, the connect fails at once
// with the refused code rather than waiting out the 5000 ms.
TEST(Socket, ConnectToAClosedPortIsRefused) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // Bound but not listening: connections to it are refused.
    const SockHandle s = SockCreate();
    EXPECT_EQ(SockConnectHost(s, "127.0.0.1", ntohs(addr.sin_port), 5000, true), -1);
    EXPECT_EQ(SockGetLastError(), kSockErrConnRefused);
    SockClose(s, true);
    ::close(probe);
}

// The 100 ms send timeout stops SockSendAll partway. Draining the server after the client closes
// shows the count returned equals the bytes that actually went out. Setting client to -1 keeps the
// destructor from closing it again.
TEST(Socket, SendAllReportsWhatWentOutBeforeAFailure) {
    Connection c;
    ASSERT_NE(c.server, -1);
    // The peer reads nothing, so the send stalls once the buffers are full.
    // Far more than loopback socket buffers hold, even when tuned large.
    const std::string big(64 * 1024 * 1024, 'q');
    const std::size_t sent = SockSendAll(c.client, big.data(), big.size(), 100);
    EXPECT_LT(sent, big.size());
    EXPECT_EQ(SockGetLastError(), kSockErrTimedOut);
    SockClose(c.client, true);
    c.client = -1;
    std::size_t received = 0;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::recv(c.server, buffer, sizeof buffer, 0)) > 0) {
        received += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace kaldra
