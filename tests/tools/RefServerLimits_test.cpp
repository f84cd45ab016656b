// What the reference server gives a client that does not play fair, over
// loopback sockets: bodies bounded whether chunked or not, headers with a
// deadline, a full pool making room for a new client, guessing slowed per
// account and address, and an account store only its owner can read.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "refserver/AccountPaths.h"
#include "refserver/LoginThrottle.h"
#include "refserver/RefServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace kaldra::refserver {
namespace {

using namespace std::chrono_literals;

// A raw connection: what the client sends is exactly what the test says.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(test::ConnectLoopback(static_cast<std::uint16_t>(port))) {}
    ~RawClient() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // False once the server no longer takes bytes.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything until the server closes (bounded by a receive time-out).
    std::string ReadToEnd() {
        timeval timeout{20, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = n == 0;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool ClosedByServer() const { return m_closed; }
    // True once the server has hung up (a read sees the end), without
    // waiting.
    bool HungUp() {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return errno != EAGAIN && errno != EWOULDBLOCK;
            }
        }
    }

private:
    int m_fd;
    bool m_closed = false;
};

int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) {
        return 0;
    }
    return std::stoi(response.substr(9, 3));
}

class RefServerLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.WriteFile("tree/a.txt", "hello");
        Start({});
    }

    void Start(const std::function<void(RefServerOptions&)>& adjust) {
        m_server.reset();
        RefServerOptions options;
        options.root = m_dir / "tree";
        options.database = m_dir / "accounts.sqlite";
        options.backupLimit = 4096;
        if (adjust) {
            adjust(options);
        }
        m_server = std::make_unique<RefServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }

    // A normal GET, as any client makes it.
    int NormalGet() const {
        httplib::Client client("127.0.0.1", m_server->Port());
        client.set_read_timeout(30s);
        client.set_connection_timeout(30s);
        const auto res = client.Get("/a.txt");
        return res && res->body == "hello" ? res->status : 0;
    }

    test::TempDir m_dir;
    std::unique_ptr<RefServer> m_server;
};

// Every body is refused or counted before it can grow without end: the
// packaged library reads a chunked body (or one without a length) whole.
TEST_F(RefServerLimitsTest, BodiesAreBoundedChunkedOrNot) {
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'A') + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        int chunks;  // 64 KiB chunks sent after the head (bounded), -1: none
        int status;
    };
    const Case cases[] = {
        {"chunked data form far beyond its limit",
         "POST /account/data.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 3200,
         413},
        {"data form declaring a length beyond its limit",
         "POST /account/data.php HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n", -1,
         413},
        {"chunked login",
         "POST /account/login.php HTTP/1.1\r\nHost: x\r\n"
         "Transfer-Encoding: chunked\r\n\r\n",
         3200, 411},
        {"login without a length", "POST /account/login.php HTTP/1.1\r\nHost: x\r\n\r\n", -1, 411},
        {"login declaring a large length",
         "POST /account/login.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", -1, 413},
        {"chunked registration",
         "POST /account/register.php HTTP/1.1\r\nHost: x\r\n"
         "Transfer-Encoding: chunked\r\n\r\n",
         3200, 411},
        {"chunked post elsewhere",
         "POST /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 3200, 404},
        {"chunked put", "PUT /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         3200, 405},
        {"get with a body", "GET /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", -1,
         400},
        {"length that is no number",
         "POST /account/data.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1e9\r\n\r\n", -1, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(m_server->Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.head));
        // 3200 chunks would be 200 MiB: the server stops taking them long
        // before, and the loop ends with it.
        int sent = 0;
        for (; sent < c.chunks && client.Send(chunk); ++sent) {
        }
        const std::string response = client.ReadToEnd();
        EXPECT_EQ(StatusOf(response), c.status) << response.substr(0, 200);
        EXPECT_TRUE(client.ClosedByServer()) << "the unread body ends the connection";
        if (c.chunks > 0) {
            EXPECT_LT(sent, c.chunks) << "the server read the whole body";
        }
    }
    // A small chunked data form is read and answered as usual.
    RawClient client(m_server->Port());
    ASSERT_TRUE(
        client.Send("POST /account/data.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"));
    const std::string response = client.ReadToEnd();
    EXPECT_EQ(StatusOf(response), 200) << response;
    EXPECT_NE(response.find("102"), std::string::npos) << "not a data form: refused by the form";
}

// Headers that trickle in, however steadily, are cut off at their
// deadline: the read timeout alone restarts with every byte.
TEST_F(RefServerLimitsTest, HeadersThatTrickleAreCutOffAtTheirDeadline) {
    Start([](RefServerOptions& o) {
        o.readTimeoutMs = 5000;
        o.headerTimeoutMs = 300;
    });
    const std::string request =
        "GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
    RawClient slow(m_server->Port());
    ASSERT_TRUE(slow.Connected());
    // One byte every 50 ms would take ten seconds; bounded by its length.
    std::size_t sent = 0;
    bool hungUp = false;
    for (; sent < request.size() && !hungUp; ++sent) {
        slow.Send(request.substr(sent, 1));
        std::this_thread::sleep_for(50ms);
        hungUp = slow.HungUp();
    }
    EXPECT_TRUE(hungUp);
    EXPECT_LT(sent, request.size());
    // A client that sends its request at once is served as before.
    EXPECT_EQ(NormalGet(), 200);
}

// More trickling clients than the server has threads, with deadlines far
// off: a new client still gets its answer, because the connection that has
// waited longest for its headers makes room.
TEST_F(RefServerLimitsTest, AFullPoolMakesRoomForANewClient) {
    Start([](RefServerOptions& o) {
        o.maxConnections = 4;
        o.readTimeoutMs = 60000;
        o.headerTimeoutMs = 60000;
    });
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 10; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server->Port()));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send("G"));
    }
    EXPECT_EQ(NormalGet(), 200);
    // The trickling clients went, oldest first, to make that room.
    int hungUp = 0;
    for (auto& client : slow) {
        hungUp += client->HungUp() ? 1 : 0;
    }
    EXPECT_GE(hungUp, 1);
}

// An attacker with a fresh address for every guess while the owner logs in
// every two seconds, on a clock of the test's own: the owner's successes
// never hand the attacker his free guesses back, so he gets a handful of
// checks a minute, and the owner is never turned away.
TEST(LoginThrottleTest, TheOwnersLoginsDoNotResetAnAttackerOnRotatingAddresses) {
    ThrottleLimits limits;
    limits.freeFailures = 5;
    limits.baseDelayMs = 1000;
    limits.maxAccountDelayMs = 30000;
    limits.maxAddressDelayMs = 300000;
    auto now = LoginThrottle::Clock::time_point{} + 1h;
    LoginThrottle throttle(limits, [&now] { return now; });
    int checks[3] = {0, 0, 0};
    int ownerTurnedAway = 0;
    // Three minutes in steps of 100 ms.
    for (int step = 0; step < 1800; ++step) {
        now += 100ms;
        if (step % 20 == 0) {
            if (throttle.MayCheck("192.0.2.1", "alice")) {
                throttle.Record("192.0.2.1", "alice", true);
            } else {
                ++ownerTurnedAway;
            }
        }
        const std::string address =
            "198.51." + std::to_string(step / 250) + "." + std::to_string(step % 250);
        if (throttle.MayCheck(address, "alice")) {
            ++checks[step / 600];
            throttle.Record(address, "alice", false);
        }
    }
    EXPECT_EQ(ownerTurnedAway, 0);
    // The free guesses and a doubling wait in the first minute, then the
    // ceiling's pace.
    EXPECT_LE(checks[0], limits.freeFailures + 6);
    EXPECT_LE(checks[1], 3);
    EXPECT_LE(checks[2], 3);
}

// A success forgives the failures of its own pair only: the owner's typing,
// not the attacker's guesses.
TEST(LoginThrottleTest, ASuccessForgivesOnlyItsOwnPairsFailures) {
    ThrottleLimits limits;
    limits.freeFailures = 2;
    limits.baseDelayMs = 60000;
    auto now = LoginThrottle::Clock::time_point{} + 1h;
    LoginThrottle throttle(limits, [&now] { return now; });
    throttle.Record("owner", "alice", false);  // a typo
    throttle.Record("owner", "alice", true);
    for (int i = 0; i < 3; ++i) {
        throttle.Record("x" + std::to_string(i), "alice", false);
    }
    EXPECT_FALSE(throttle.MayCheck("stranger", "alice")) << "three failures of others";
    throttle.Record("owner", "alice", true);
    EXPECT_TRUE(throttle.MayCheck("owner", "alice"));
    EXPECT_FALSE(throttle.MayCheck("stranger", "alice")) << "the owner's login forgave nothing";
    // Quiet for longer than the ceiling: the count starts afresh.
    now += std::chrono::milliseconds(limits.baseDelayMs + limits.maxAccountDelayMs + 1000);
    EXPECT_TRUE(throttle.MayCheck("stranger", "alice"));
    throttle.Record("stranger", "alice", false);
    EXPECT_TRUE(throttle.MayCheck("stranger2", "alice")) << "one failure is free again";
}

TEST_F(RefServerLimitsTest, TheAccountStoreIsTheOperatorsAlone) {
    struct stat st {};
    ASSERT_EQ(::stat((m_dir / "accounts.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace kaldra::refserver
