// The engine through proxies: real tinyproxy, microsocks and dante, and a
// scripted SOCKS server for SOCKS 4a and the method choices.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/ProxyServers.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"
#include "support/fakes/FakeSocksServer.h"

namespace kaldra {
namespace {

using test::ProxyKind;
using test::ProxyServer;

// A name the local resolver cannot even ask about (a label over 63
// characters), so no lookup leaves this machine and the proxy gets the name.
const std::string kUnresolvableHost = std::string(64, 'k') + ".test";

// Each test gets a fresh temporary folder holding a 120000-byte file served as www/pkg/file.zip,
// and an engine that downloads it to file.zip in the same folder.
class EngineProxy : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed gives the same bytes on every run, so a failure reproduces; arbitrary bytes
        // make any altered, lost or shifted byte show up in Fetched.
        std::mt19937 gen(11);
        source.resize(120000);
        for (auto& c : source) {
            // Keeps the low 8 bits of each 32-bit draw, so every byte value from 0 to 255 can
            // occur.
            c = static_cast<char>(gen() & 0xff);
        }
        dir.WriteFile("www/pkg/file.zip", source);
        // Zero, so the tests do not wait on the engine's piece delay.
        engine.SetPieceDelayMs(0);
        target = dir / "file.zip";
    }
    DownloadResult Fetch(const std::string& host, std::uint16_t port) {
        return engine.Download("http://" + host + ":" + std::to_string(port) + "/pkg/file.zip",
                               target, true);
    }
    // Compares the whole target with the source; a missing file reads as no value and compares
    // unequal, as does a short one.
    bool Fetched() const { return platform::ReadWholeFile(target) == source; }

    test::TempDir dir;
    std::string source;
    std::string target;
    CHttpDownloader engine;
};

// Each case starts its own proxy demanding the given credentials and downloads the nginx file
// through it; the table expects 6 for an HTTP proxy refusing the login and 7 for a SOCKS5 proxy
// refusing the password.
TEST_F(EngineProxy, RealProxies) {
    struct Case {
        const char* name;
        ProxyKind kind;
        int type;
        std::string serverUser;  // credentials the proxy demands
        std::string serverPassword;
        std::string user;  // credentials the engine sends
        std::string password;
        // The expected DownloadResultNumber; 0 means done, and only then must the file be whole.
        int result;
    };
    const std::vector<Case> cases = {
        {"tinyproxy", ProxyKind::TinyProxy, kProxyHttp, "", "", "", "", 0},
        {"tinyproxy with Basic auth", ProxyKind::TinyProxy, kProxyHttp, "kuser", "kpass2", "kuser",
         "kpass2", 0},
        {"tinyproxy refusing a missing login", ProxyKind::TinyProxy, kProxyHttp, "kuser", "kpass",
         "", "", 6},
        {"tinyproxy refusing a wrong login", ProxyKind::TinyProxy, kProxyHttp, "kuser", "kpass",
         "kuser", "nope", 6},
        {"microsocks", ProxyKind::MicroSocks, kProxySocks5, "", "", "", "", 0},
        {"microsocks with user/password", ProxyKind::MicroSocks, kProxySocks5, "muser", "mpass",
         "muser", "mpass", 0},
        {"microsocks with a wrong password", ProxyKind::MicroSocks, kProxySocks5, "muser", "mpass",
         "muser", "wrong", 7},
        {"dante SOCKS5", ProxyKind::Dante, kProxySocks5, "", "", "", "", 0},
        {"dante SOCKS4", ProxyKind::Dante, kProxySocks4, "", "", "", "", 0},
        {"dante SOCKS4a with a local address", ProxyKind::Dante, kProxySocks4a, "", "", "", "", 0},
    };
    // One nginx serves the fixture's www folder for every case.
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The proxy lives for this iteration only, so each case gets its own port and log.
        ProxyServer proxy(tc.kind, tc.serverUser, tc.serverPassword);
        ASSERT_TRUE(proxy.Running()) << proxy.Log();
        // Deleting the target first keeps a file left by an earlier case from making Fetched pass.
        platform::DeleteFileAt(target);
        // Authentication is switched on only when the case has a user to send, so the "missing
        // login" case sends none while the proxy demands one.
        engine.SetProxy("127.0.0.1", proxy.Port(), true, !tc.user.empty(), tc.user, tc.password,
                        tc.type);
        // On failure, the engine's header text and the proxy log show where the exchange stopped.
        EXPECT_EQ(DownloadResultNumber(Fetch("127.0.0.1", nginx.Port())), tc.result)
            << engine.HeaderText() << proxy.Log();
        // A failed case must leave no matching file behind.
        EXPECT_EQ(Fetched(), tc.result == 0);
    }
}

TEST_F(EngineProxy, HttpProxyGetsTheWholeUrl) {
    // A scripted "proxy" shows the request line and the proxy login.
    test::FakeHttpServer proxy;
    proxy.AddReply(test::FakeHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"));
    // The expected Proxy-Authorization line below carries these credentials pu and pp in Basic
    // form.
    engine.SetProxy("127.0.0.1", proxy.Port(), true, true, "pu", "pp", kProxyHttp);
    // origin.test is never contacted: the scripted proxy answers in its place, with a 2-byte body.
    ASSERT_EQ(engine.Download("http://origin.test:8080/a/b.txt", target, true), kDownloadDone);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line carries the absolute URL with its port, while Host keeps only the name; the
    // login line comes before Host, and Connection: close appears because keep-alive is left off.
    EXPECT_EQ(requests[0],
              "GET http://origin.test:8080/a/b.txt HTTP/1.1\r\n"
              "Proxy-Authorization: Basic cHU6cHA=\r\n"
              "Host: origin.test\r\n"
              "Accept: */*\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "User-Agent: HttpDownload/2.0\r\n"
              "Connection: close\r\n"
              "\r\n");
}

// FakeSocksServer records what the engine sends and can be told which method to choose, how to
// reply and what bound address to report, so each case checks both the result and the bytes of the
// request.
TEST_F(EngineProxy, ScriptedSocks) {
    struct Case {
        const char* name;
        test::SocksOptions options;
        int type;
        std::string host;
        std::string user;
        std::string password;
        int result;
        // 0 means the engine must not send the server any request at all.
        int version;      // of the recorded request
        // The SOCKS5 address-type numbers, 1 IPv4, 3 a name, 4 IPv6; 0 skips the connect checks
        // for cases that fail during method or login negotiation.
        int addressType;  // of the recorded request
        std::string address;
    };
    // Builds options where the fake chooses the given SOCKS5 method and expects these credentials:
    // 2 is username/password, 1 GSSAPI, 0xff no acceptable method.
    const auto options = [](int method, std::string user, std::string password) {
        test::SocksOptions o;
        o.method = method;
        o.user = std::move(user);
        o.password = std::move(password);
        return o;
    };
    test::SocksOptions reject4;
    // 91 is the SOCKS4 "request rejected or failed" reply.
    reject4.socks4Reply = 91;
    test::SocksOptions boundName;
    // The reply reports its bound address as a name (3) or an IPv6 address (4), so the engine must
    // read a reply of a different length to reach the HTTP stream.
    boundName.boundAddressType = 3;
    test::SocksOptions boundV6;
    boundV6.boundAddressType = 4;
    test::SocksOptions refused5;
    // SOCKS5 reply 2 is "connection not allowed by ruleset".
    refused5.socks5Reply = 2;
    const std::vector<Case> cases = {
        {"4a sends the name",
         {},
         kProxySocks4a,
         kUnresolvableHost,
         "uid",
         "",
         0,
         4,
         3,
         kUnresolvableHost},
        {"4a with a local address is plain 4",
         {},
         kProxySocks4a,
         "127.0.0.1",
         "uid",
         "",
         0,
         4,
         1,
         "127.0.0.1"},
        {"4 cannot send a name", {}, kProxySocks4, kUnresolvableHost, "", "", 7, 0, 0, ""},
        {"4 rejected", reject4, kProxySocks4, "127.0.0.1", "", "", 7, 4, 1, "127.0.0.1"},
        {"5 user/password", options(2, "su", "sp"), kProxySocks5, "127.0.0.1", "su", "sp", 0, 5, 1,
         "127.0.0.1"},
        {"5 sends the name",
         {},
         kProxySocks5,
         kUnresolvableHost,
         "",
         "",
         0,
         5,
         3,
         kUnresolvableHost},
        {"5 wrong password", options(2, "su", "sp"), kProxySocks5, "127.0.0.1", "su", "xx", 7, 5, 0,
         ""},
        {"5 asks for a login we do not have", options(2, "su", "sp"), kProxySocks5, "127.0.0.1", "",
         "", 6, 5, 0, ""},
        {"5 chooses GSSAPI", options(1, "", ""), kProxySocks5, "127.0.0.1", "", "", 6, 5, 0, ""},
        {"5 accepts no method", options(0xff, "", ""), kProxySocks5, "127.0.0.1", "", "", 7, 5, 0,
         ""},
        {"5 refuses the connect", refused5, kProxySocks5, "127.0.0.1", "", "", 7, 5, 1,
         "127.0.0.1"},
        {"5 bound address as a name", boundName, kProxySocks5, "127.0.0.1", "", "", 0, 5, 1,
         "127.0.0.1"},
        {"5 bound address IPv6", boundV6, kProxySocks5, "127.0.0.1", "", "", 0, 5, 1, "127.0.0.1"},
    };
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh fake per case, so recorded requests never mix.
        test::FakeSocksServer socks(tc.options);
        ASSERT_TRUE(socks.Running());
        platform::DeleteFileAt(target);
        engine.SetProxy("127.0.0.1", socks.Port(), true, !tc.user.empty(), tc.user, tc.password,
                        tc.type);
        EXPECT_EQ(DownloadResultNumber(Fetch(tc.host, nginx.Port())), tc.result);
        EXPECT_EQ(Fetched(), tc.result == 0);
        const auto requests = socks.Requests();
        // As in "4 cannot send a name": the engine gives 7 without reaching the server.
        if (tc.version == 0) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.version, tc.version);
        // Command 1 is CONNECT; the port must be nginx's and the address either the IPv4 text or
        // the unresolved name as given.
        if (tc.addressType != 0) {
            EXPECT_EQ(r.command, 1);
            EXPECT_EQ(r.port, nginx.Port());
            EXPECT_EQ(r.addressType, tc.addressType);
            EXPECT_EQ(r.address, tc.address);
        }
        // SOCKS4 carries the user only in its user-id field; no password is sent.
        if (tc.version == 4) {
            EXPECT_EQ(r.userId, tc.user);
        } else {
            // The engine offers method 0 alone, or 0 and 2 when it has a user; in "5 asks for a
            // login we do not have" it offers only 0, the server picks 2 and the result is 6.
            const std::vector<int> offer =
                tc.user.empty() ? std::vector<int>{0} : std::vector<int>{0, 2};
            EXPECT_EQ(r.methods, offer);
            // Credentials are checked only when the server chose username/password and the engine
            // had a user to send.
            if (tc.options.method == 2 && !tc.user.empty()) {
                EXPECT_EQ(r.user, tc.user);
                EXPECT_EQ(r.password, tc.password);
            }
        }
    }
}

// The first fetch fails only because the proxy is in use, which proves it was; switching it off on
// the same engine must then go direct.
TEST_F(EngineProxy, SwitchingTheProxyOffGoesDirect) {
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // A proxy port nothing listens on: only a direct connection can work.
    engine.SetProxy("127.0.0.1", test::FreeLoopbackPort(), true, false, "", "", kProxySocks5);
    EXPECT_EQ(Fetch("127.0.0.1", nginx.Port()), kDownloadNetFailure);
    // Disabled, with an empty host and port 0.
    engine.SetProxy("", 0, false, false, "", "", 0);
    EXPECT_EQ(Fetch("127.0.0.1", nginx.Port()), kDownloadDone);
    EXPECT_TRUE(Fetched());
}

}  // namespace
}  // namespace kaldra
