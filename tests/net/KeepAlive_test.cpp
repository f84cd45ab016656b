// Kept connections: one engine fetching several files from the same host.
// A scripted server for what servers do to kept connections, real nginx with
// a request limit and a short idle time, and the real proxies.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/ProxyServers.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

using test::FakeHttpServer;
using test::FakeScript;
using test::FakeStep;

// A 200 answer with an exact Content-Length, followed by any extra headers.
std::string Ok(const std::string& body, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> headers = {"Content-Length: " + std::to_string(body.size())};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return FakeHttpServer::Response("HTTP/1.1 200 OK", headers, body);
}

// Builds a chunked answer by hand, with lowercase hex sizes, a chunk extension on each size line
// and a trailer after the last chunk. The 23-byte b becomes "17": 23 % 16 gives '7', then 1 gives
// '1' in front. An empty chunk would get an empty size, so none is passed.
std::string Chunked(const std::vector<std::string>& chunks) {
    std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const char* hex = "0123456789abcdef";
    for (const std::string& chunk : chunks) {
        std::string size;
        for (std::size_t n = chunk.size(); n != 0; n /= 16) {
            size.insert(size.begin(), hex[n % 16]);
        }
        text += size + ";ext=1\r\n" + chunk + "\r\n";
    }
    return text + "0\r\nX-Trailer: 1\r\n\r\n";
}

// Each test shares a temporary folder and an engine that keeps connections open.
class KeptConnection : public ::testing::Test {
protected:
    void SetUp() override {
        engine.SetPieceDelayMs(0);
        engine.SetKeepAlive(true);
        // Any attempt counted as failed would end the call with 7.
        engine.SetRetry(kRetryNone, 0, 0);
        // 3000 ms for each of the three timeouts keeps a case that waits on a silent connection
        // short.
        engine.SetTimeouts(3000, 3000, 3000);
    }
    std::string Target(const std::string& name) const { return dir / name; }

    test::TempDir dir;
    CHttpDownloader engine;
};

// The server hands each accepted connection the next script in order, and the case fixes how many
// connections the engine may open for its files. "a chunked answer that also gives a length" and
// "a body longer than its Content-Length" need a second connection for b, so the engine must not
// reuse a connection after either answer; the extra bytes must never be taken as b's answer.
TEST_F(KeptConnection, ScriptedServerFaults) {
    struct Case {
        const char* name;
        std::vector<FakeScript> connections;
        // Files a, b, c in turn; each must arrive whole.
        std::vector<std::string> files;
        // Connections the server must have accepted once all files are fetched.
        int accepted;
    };
    const auto R = FakeStep::ReadRequest;
    const auto S = FakeStep::Send;
    const std::string a = "first file";
    const std::string b = "second, a little longer";
    const std::string c = std::string(30000, 'c');
    const std::vector<Case> cases = {
        {"three files on one connection",
         {{R(), S(Ok(a)), R(), S(Ok(b)), R(), S(Ok(c)), FakeStep::StallUntilPeerCloses()}},
         {a, b, c},
         1},
        {"closes after two requests",
         {{R(), S(Ok(a)), R(), S(Ok(b)), FakeStep::Close()},
          {R(), S(Ok(c)), FakeStep::StallUntilPeerCloses()}},
         {a, b, c},
         2},
        {"answers one with Connection: close",
         {{R(), S(Ok(a, {"Connection: close"})), FakeStep::Close()},
          {R(), S(Ok(b)), R(), S(Ok(c)), FakeStep::StallUntilPeerCloses()}},
         {a, b, c},
         2},
        {"an HTTP/1.0 answer",
         {{R(), S("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nfirst file"), FakeStep::Close()},
          {R(), S(Ok(b)), FakeStep::StallUntilPeerCloses()}},
         {a, b},
         2},
        {"closes an idle connection as the next request arrives",
         {{R(), S(Ok(a)), R(), FakeStep::Close()},
          {R(), S(Ok(b)), R(), S(Ok(c)), FakeStep::StallUntilPeerCloses()}},
         {a, b, c},
         2},
        {"resets an idle connection as the next request arrives",
         {{R(), S(Ok(a)), R(), FakeStep::Reset()},
          {R(), S(Ok(b)), FakeStep::StallUntilPeerCloses()}},
         {a, b},
         2},
        {"chunked bodies",
         {{R(), S(Chunked({"first", " ", "file"})), R(), S(Chunked({b})), R(), S(Ok(c)),
           FakeStep::StallUntilPeerCloses()}},
         {a, b, c},
         1},
        {"a chunked answer that also gives a length",
         {{R(),
           S("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
             "a\r\nfirst file\r\n0\r\n\r\n"),
           FakeStep::StallUntilPeerCloses()},
          {R(), S(Ok(b)), FakeStep::StallUntilPeerCloses()}},
         {a, b},
         2},
        {"a body longer than its Content-Length",
         {{R(), S(Ok(a) + Ok("NOT THE SECOND FILE")), FakeStep::StallUntilPeerCloses()},
          {R(), S(Ok(b)), FakeStep::StallUntilPeerCloses()}},
         {a, b},
         2},
    };
    // Each case writes into its own folder so earlier targets cannot collide.
    int caseNumber = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string folder = "case" + std::to_string(++caseNumber) + "/";
        FakeHttpServer server;
        ASSERT_TRUE(server.Running());
        for (const FakeScript& script : tc.connections) {
            server.AddConnection(script);
        }
        // A separate engine per case, copying the fixture's options, so a connection kept in one
        // case cannot carry into the next server.
        CHttpDownloader caseEngine;
        caseEngine.SetOptions(engine.Options());
        const std::vector<std::string> names = {"a", "b", "c"};
        for (std::size_t i = 0; i < tc.files.size(); ++i) {
            // WriteFile returns the full path and makes the case folder; cutting the four
            // characters of ".old" gives the target path beside it.
            const std::string path = dir.WriteFile(folder + names[i] + ".old", "");
            const std::string target = path.substr(0, path.size() - 4);
            EXPECT_EQ(
                DownloadResultNumber(caseEngine.Download(server.Url("/" + names[i]), target, true)),
                0)
                << names[i];
            // With retries off, a dropped kept connection must be handled by opening a new one
            // without counting a retry.
            EXPECT_EQ(caseEngine.RetryCount(), 0u);
            EXPECT_EQ(platform::ReadWholeFile(target), tc.files[i]) << names[i];
        }
        // Closed before counting, which also ends any StallUntilPeerCloses step.
        caseEngine.CloseConnection();
        EXPECT_EQ(server.ConnectionsAccepted(), tc.accepted);
    }
}

// Runs with keep-alive on and off: one whole file, then a second resumed from a 4-byte partial, on
// the kept connection or on a new one.
TEST_F(KeptConnection, RequestsWithAndWithoutKeepAlive) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "closed");
        FakeHttpServer server;
        ASSERT_TRUE(server.Running());
        // A resumed file goes on the kept connection with its own Range line.
        const std::string rest = FakeHttpServer::Response(
            "HTTP/1.1 206 Partial Content", {"Content-Length: 6", "Content-Range: bytes 4-9/10"},
            "efghij");
        if (keep) {
            server.AddConnection({FakeStep::ReadRequest(), FakeStep::Send(Ok("0123456789")),
                                  FakeStep::ReadRequest(), FakeStep::Send(rest),
                                  FakeStep::StallUntilPeerCloses()});
        } else {
            server.AddReply(Ok("0123456789"));
            server.AddReply(rest);
        }
        engine.SetKeepAlive(keep);
        const std::string two = Target(keep ? "two-kept" : "two-closed");
        ASSERT_EQ(engine.Download(server.Url("/one"), Target("one"), true), kDownloadDone);
        // The partial is named after the target with ".down", in the folder's root where Target
        // puts the file.
        dir.WriteFile(two.substr(two.rfind('/') + 1) + ".down", "abcd");
        ASSERT_EQ(engine.Download(server.Url("/two"), two, false), kDownloadDone);
        EXPECT_EQ(platform::ReadWholeFile(two), "abcdefghij");
        EXPECT_TRUE(engine.Resuming());
        engine.CloseConnection();
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u) << requests.back();
        // The partial holds 4 bytes, so the second request asks from byte 4.
        EXPECT_NE(requests[1].find("Range: bytes=4-\r\n"), std::string::npos);
        // Switched off, the request is the one always sent.
        const std::string expected = std::string("GET /one HTTP/1.1\r\n") +
                                     "Host: 127.0.0.1\r\n"
                                     "Accept: */*\r\n"
                                     "Pragma: no-cache\r\n"
                                     "Cache-Control: no-cache\r\n"
                                     "User-Agent: HttpDownload/2.0\r\n" +
                                     (keep ? "" : "Connection: close\r\n") + "\r\n";
        // With keep-alive the first request has no Connection line at all; without it, Connection:
        // close comes last.
        EXPECT_EQ(requests[0], expected);
        EXPECT_EQ(server.ConnectionsAccepted(), keep ? 1 : 2);
    }
}

// nginx's own count of connections and requests, from its status page.
struct NginxCounts {
    int accepts = 0;
    int requests = 0;
};

// The counts so far, this status request and its connection included.
NginxCounts CountsOf(const test::NginxServer& nginx, const std::string& folder) {
    CHttpDownloader probe;
    probe.SetPieceDelayMs(0);
    const std::string target = folder + "/status";
    NginxCounts counts;
    if (probe.Download(nginx.Url("/.status"), target, true) != kDownloadDone) {
        return counts;
    }
    // "server accepts handled requests\n A H R"
    const std::string status = platform::ReadWholeFile(target).value_or("");
    // After "requests\n" come three numbers: accepts, handled, requests; 9 is the length of that
    // text.
    const std::size_t at = status.find("requests\n");
    if (at != std::string::npos) {
        int handled = 0;
        std::sscanf(status.c_str() + at + 9, "%d %d %d", &counts.accepts, &handled,
                    &counts.requests);
    }
    return counts;
}

// At most 3 requests per connection, 1 s idle time, and the status location CountsOf reads.
const std::string kKeepAliveConfig =
    "    keepalive_requests 3;\n"
    "    keepalive_timeout 1s;\n"
    "    location = /.status { stub_status; }\n";

// Seven files f0 to f6, 5000 to 9200 bytes, fetched in turn by the fixture engine.
TEST_F(KeptConnection, NginxWithARequestLimitAndAShortIdleTime) {
    for (int i = 0; i < 7; ++i) {
        dir.WriteFile("www/f" + std::to_string(i), std::string(5000 + i * 700, char('a' + i)));
    }
    test::NginxServer nginx(dir / "www", kKeepAliveConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    const NginxCounts before = CountsOf(nginx, dir.Path());
    for (int i = 0; i < 7; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Before f5 only: f3 and f4 have used two of the second connection's three requests, so
        // this idle close, not the limit, forces the third.
        if (i == 5) {
            // Longer than nginx keeps an idle connection.
            platform::SleepMilliseconds(1500);
        }
        ASSERT_EQ(engine.Download(nginx.Url("/" + name), Target(name), true), kDownloadDone) << i;
        EXPECT_EQ(engine.RetryCount(), 0u);
        EXPECT_EQ(platform::ReadWholeFile(Target(name)),
                  platform::ReadWholeFile(dir / ("www/" + name)));
    }
    engine.CloseConnection();
    const NginxCounts after = CountsOf(nginx, dir.Path());
    // f0-f2, f3-f4 (idle close), f5-f6.
    // Less one for the second status request.
    EXPECT_EQ(after.requests - before.requests - 1, 7) << nginx.AccessLog();
    EXPECT_EQ(after.accepts - before.accepts - 1, 3);
}

// Four files through each real proxy with a fresh nginx per proxy; the request count is checked
// for all, the connection count only for SOCKS tunnels.
TEST_F(KeptConnection, ThroughRealProxies) {
    struct Case {
        const char* name;
        test::ProxyKind kind;
        int type;
    };
    const std::vector<Case> cases = {
        {"tinyproxy", test::ProxyKind::TinyProxy, kProxyHttp},
        {"microsocks", test::ProxyKind::MicroSocks, kProxySocks5},
        {"dante SOCKS4", test::ProxyKind::Dante, kProxySocks4},
    };
    for (int i = 0; i < 4; ++i) {
        // Four files of 20000 to 20003 bytes, each of one letter.
        dir.WriteFile("www/p" + std::to_string(i), std::string(20000 + i, char('k' + i)));
    }
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::NginxServer nginx(dir / "www", "    location = /.status { stub_status; }\n");
        ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
        test::ProxyServer proxy(tc.kind);
        ASSERT_TRUE(proxy.Running()) << proxy.Log();
        const NginxCounts before = CountsOf(nginx, dir.Path());
        // Its own engine per proxy, copying the fixture's options, so no connection outlives its
        // proxy.
        CHttpDownloader viaProxy;
        viaProxy.SetOptions(engine.Options());
        viaProxy.SetProxy("127.0.0.1", proxy.Port(), true, false, "", "", tc.type);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "p" + std::to_string(i);
            ASSERT_EQ(viaProxy.Download(nginx.Url("/" + name), Target(name), true), kDownloadDone)
                << proxy.Log();
            EXPECT_EQ(platform::ReadWholeFile(Target(name)),
                      platform::ReadWholeFile(dir / ("www/" + name)));
        }
        viaProxy.CloseConnection();
        const NginxCounts after = CountsOf(nginx, dir.Path());
        // Four files, less one for the second status request.
        EXPECT_EQ(after.requests - before.requests - 1, 4);
        // A SOCKS tunnel is one connection to nginx all along.
        if (tc.type != kProxyHttp) {
            EXPECT_EQ(after.accepts - before.accepts - 1, 1);
        }
    }
}

}  // namespace
}  // namespace kaldra
