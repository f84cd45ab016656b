// The engine against a scripted server: the faults real servers rarely make.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

using test::FakeHttpServer;
using test::FakeScript;
using test::FakeStep;

// Keeps every record in arrival order, so the tests can check the opening burst and each later
// step.
struct RecordingSink : ProgressSink {
    std::vector<DownloadProgress> records;
    void OnDownloadProgress(const DownloadProgress& progress) override {
        records.push_back(progress);
    }
};

// Content-Length always matches the body passed in; any extra header lines follow it in the given
// order.
std::string Ok(const std::string& body, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> headers = {"Content-Length: " + std::to_string(body.size())};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return FakeHttpServer::Response("HTTP/1.1 200 OK", headers, body);
}

// A 206 answer with the rest of a file from byte `start` on.
std::string Partial(const std::string& rest, std::size_t start,
                    const std::vector<std::string>& extra = {}) {
    // For a rest of n bytes from start, the range is start to start+n-1 and the whole size is
    // start+n; for example Partial("fghij", 5) gives Content-Length 5 and Content-Range bytes
    // 5-9/10. Callers always pass at least one byte.
    std::vector<std::string> headers = {"Content-Length: " + std::to_string(rest.size()),
                                        "Content-Range: bytes " + std::to_string(start) + "-" +
                                            std::to_string(start + rest.size() - 1) + "/" +
                                            std::to_string(start + rest.size())};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return FakeHttpServer::Response("HTTP/1.1 206 Partial Content", headers, rest);
}

// A 302 with an empty body, used wherever a test needs one hop.
std::string Redirect(const std::string& location) {
    return FakeHttpServer::Response("HTTP/1.1 302 Found",
                                    {"Location: " + location, "Content-Length: 0"}, "");
}

// The request line of a recorded request.
std::string RequestLine(const std::string& request) {
    // Without a CRLF, find gives npos and the whole text comes back.
    return request.substr(0, request.find("\r\n"));
}

// The letters follow a fixed sequence, so a byte from a wrong offset shows up as a mismatch: i=0
// gives 'a', i=1 gives 'h', i=2 gives 'o', and i=26 gives (182+1)%26=1, which is 'b'.
std::string Content(int size) {
    std::string text;
    for (int i = 0; i < size; ++i) {
        text.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    }
    return text;
}

class EngineFake : public ::testing::Test {
protected:
    // The server must be up before any test runs; the partial path is the target name plus .down,
    // which is where the engine keeps the bytes it can resume from.
    void SetUp() override {
        ASSERT_TRUE(server.Running());
        target = dir / "file.bin";
        partial = target + ".down";
        // The tests must not wait on the piece pause.
        engine.SetPieceDelayMs(0);
    }
    // With force set, the file is fetched even when the local copy matches the server's size and
    // time, as the AlreadyCurrent test shows.
    DownloadResult Get(const std::string& path, bool force = false) {
        return engine.Download(server.Url(path), target, force);
    }
    // Gives nullopt when the file cannot be read, so a test can assert that a file is absent by
    // comparing with nullopt.
    std::optional<std::string> Read(const std::string& path) const {
        return platform::ReadWholeFile(path);
    }

    test::TempDir dir;
    FakeHttpServer server;
    CHttpDownloader engine;
    std::string target;
    std::string partial;
};

// One answer per case (plus what follows for resumes); the result and what is
// left on disk.
TEST_F(EngineFake, FaultTable) {
    // The result is stored as the plain number that DownloadResultNumber gives, so the table can
    // list expected outcomes as ints.
    struct Case {
        const char* name;
        std::vector<FakeScript> scripts;
        std::string partialBefore;  // "" = no partial file
        int result;
        std::optional<std::string> fileAfter;     // nullopt = no file
        std::optional<std::string> partialAfter;  // nullopt = no partial file
    };
    // Each scripted connection reads one request, sends the text exactly as given and closes; a
    // case with several scripts serves them to successive connections in order.
    const auto reply = [](const std::string& text) {
        return FakeScript{FakeStep::ReadRequest(), FakeStep::Send(text), FakeStep::Close()};
    };
    // This header announces 10 bytes; cases append fewer bytes so the body ends early.
    const std::string header10 = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    // When a body breaks off, the engine reconnects asking for the rest: after 'abcd' (4 bytes)
    // the second script answers with Partial("efghij", 4), that is bytes 4-9/10, and the file
    // becomes whole. With no script left for the resume, the call fails and the 4 bytes stay in
    // the partial file. A status line without any reason phrase is rejected, while one with a
    // space and an empty phrase passes. A body longer than Content-Length is cut to the announced
    // 5 bytes.
    const std::vector<Case> cases = {
        {"plain 200", {reply(Ok("0123456789"))}, "", 0, "0123456789", std::nullopt},
        {"body cut short, then resumed",
         {reply(header10 + "abcd"), reply(Partial("efghij", 4))},
         "",
         0,
         "abcdefghij",
         std::nullopt},
        {"body cut short, nothing answers the resume",
         {reply(header10 + "abcd")},
         "",
         7,
         std::nullopt,
         "abcd"},
        {"stall in the body, then resumed",
         {{FakeStep::ReadRequest(), FakeStep::Send(header10 + "abc"),
           FakeStep::StallUntilPeerCloses()},
          reply(Partial("defghij", 3))},
         "",
         0,
         "abcdefghij",
         std::nullopt},
        {"stall before the header",
         {{FakeStep::ReadRequest(), FakeStep::StallUntilPeerCloses()}},
         "",
         7,
         std::nullopt,
         std::nullopt},
        {"reset before the header",
         {{FakeStep::ReadRequest(), FakeStep::Reset()}},
         "",
         7,
         std::nullopt,
         std::nullopt},
        {"status line without reason phrase",
         {reply("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nab")},
         "",
         6,
         std::nullopt,
         std::nullopt},
        {"status line with an empty reason phrase",
         {reply("HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nab")},
         "",
         0,
         "ab",
         std::nullopt},
        {"no Content-Length",
         {reply("HTTP/1.1 200 OK\r\n\r\nabc")},
         "",
         6,
         std::nullopt,
         std::nullopt},
        {"Content-Length 0", {reply(Ok(""))}, "", 11, std::nullopt, std::nullopt},
        {"chunked without length",
         {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")},
         "",
         0,
         "abc",
         std::nullopt},
        {"a coding other than chunks",
         {reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")},
         "",
         6,
         std::nullopt,
         std::nullopt},
        {"more body than announced",
         {reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n0123456789")},
         "",
         0,
         "01234",
         std::nullopt},
        {"500 without retries",
         {reply(FakeHttpServer::Response("HTTP/1.1 500 Internal Server Error", {}, ""))},
         "",
         7,
         std::nullopt,
         std::nullopt},
        {"404",
         {reply(FakeHttpServer::Response("HTTP/1.1 404 Not Found", {"Content-Length: 0"}, ""))},
         "",
         6,
         std::nullopt,
         std::nullopt},
        {"416 drops the partial file that no longer fits",
         {reply(FakeHttpServer::Response("HTTP/1.1 416 Range Not Satisfiable",
                                         {"Content-Length: 0"}, ""))},
         "12345",
         6,
         std::nullopt,
         std::nullopt},
        {"206 continues the partial file",
         {reply(Partial("fghij", 5))},
         "abcde",
         0,
         "abcdefghij",
         std::nullopt},
        {"200 to a Range request rewrites from offset 0",
         {reply(Ok("0123456789"))},
         "XXXXX",
         0,
         "0123456789",
         std::nullopt},
        {"200 to a Range request over a longer partial file leaves no tail",
         {reply(Ok("0123"))},
         "XXXXXXXXXXXX",
         0,
         "0123",
         std::nullopt},
        {"206 that breaks off without a byte is a network failure",
         {reply("HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n"
                "Content-Range: bytes 5-9/10\r\n\r\n"),
          reply(Partial("fghij", 5))},
         "abcde",
         7,
         std::nullopt,
         "abcde"},
        {"server ignoring Range that breaks off at the same place every time",
         {reply(header10 + "ab"), reply(header10 + "ab"), reply(header10 + "ab")},
         "abcd",
         7,
         std::nullopt,
         "ab"},
    };
    // Every case gets its own folder, server and engine, so nothing left over from one case can
    // feed the next; SCOPED_TRACE tags each failure with the case name.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::TempDir caseDir;
        FakeHttpServer caseServer;
        for (const auto& script : tc.scripts) {
            caseServer.AddConnection(script);
        }
        const std::string path = caseDir / "f.bin";
        if (!tc.partialBefore.empty()) {
            // The partial file is written under the target name plus .down, where the engine looks
            // for bytes to resume from.
            caseDir.WriteFile("f.bin.down", tc.partialBefore);
        }
        CHttpDownloader caseEngine;
        caseEngine.SetPieceDelayMs(0);
        // The stall cases wait out this time-out; it stays long enough that a
        // slow machine never mistakes a late answer for a stall.
        caseEngine.SetTimeouts(0, 2000, 0);
        EXPECT_EQ(
            DownloadResultNumber(caseEngine.Download(caseServer.Url("/dir/f.bin"), path, false)),
            tc.result);
        // Both the target and the partial file are checked, so a case passes only if the bytes end
        // up in the right one of the two.
        EXPECT_EQ(platform::ReadWholeFile(path), tc.fileAfter);
        EXPECT_EQ(platform::ReadWholeFile(path + ".down"), tc.partialAfter);
    }
}

// The first request goes out before any setter is called, so it shows the defaults, including the
// HttpDownload/2.0 agent and a Host line that carries only the address and no port.
TEST_F(EngineFake, RequestTextIsExact) {
    server.AddReply(Ok("x"));
    ASSERT_EQ(Get("/a/b/c.txt"), kDownloadDone);
    server.AddReply(Partial("yz", 5000));
    // Five thousand bytes already on disk make the second request ask for bytes=5000-, and the 206
    // answer continues from there.
    dir.WriteFile("other.bin.down", std::string(5000, 'p'));
    engine.SetServerAuth("user", "pa:ss", true);
    engine.SetUserAgent("Kaldra/1");
    engine.SetReferer("http://ref.example/page");
    // The query string is sent unchanged as part of the request path.
    ASSERT_EQ(engine.Download(server.Url("/q?x=1"), dir / "other.bin", false), kDownloadDone);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "GET /a/b/c.txt HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: */*\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "User-Agent: HttpDownload/2.0\r\n"
              "Connection: close\r\n"
              "\r\n");
    // Header order is part of the check: Authorization comes before Host, Referer follows
    // User-Agent, and Range comes last, after Connection.
    EXPECT_EQ(requests[1],
              "GET /q?x=1 HTTP/1.1\r\n"
              "Authorization: Basic dXNlcjpwYTpzcw==\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: */*\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "User-Agent: Kaldra/1\r\n"
              "Referer: http://ref.example/page\r\n"
              "Connection: close\r\n"
              "Range: bytes=5000-\r\n"
              "\r\n");
}

// Blank or whitespace-only input counts as empty for both URL and path, while a bare name with no
// path is a bad URL rather than an empty one.
TEST_F(EngineFake, UrlAndPathChecks) {
    EXPECT_EQ(engine.Download("", target, false), kDownloadEmptyUrl);
    EXPECT_EQ(engine.Download("  \t ", target, false), kDownloadEmptyUrl);
    EXPECT_EQ(engine.Download("bare-host-name", target, false), kDownloadBadUrl);
    EXPECT_EQ(engine.Download(server.Url("/x"), "  ", false), kDownloadEmptyPath);
    // Without a scheme "http://" is put in front.
    server.AddReply(Ok("abc"));
    // Download puts the scheme in front before parsing, since ParseUrl alone rejects "h/x"; Url()
    // then reports the completed URL.
    EXPECT_EQ(engine.Download("127.0.0.1:" + std::to_string(server.Port()) + "/x", target, false),
              kDownloadDone);
    EXPECT_EQ(engine.Url(), server.Url("/x"));
    EXPECT_EQ(Read(target), "abc");
}

TEST_F(EngineFake, UrlParsing) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    };
    // The scheme letters and surrounding spaces do not matter, but the host and path keep their
    // case. An empty or non-numeric port parses as 0 rather than failing, while a URL with no
    // path, an ftp scheme or no scheme at all fails.
    const Case cases[] = {
        {"http://h/a/b.txt", true, "h", 80, "/a/b.txt"},
        {"  HTTP://Host.Example:8080/A/B.TXT  ", true, "Host.Example", 8080, "/A/B.TXT"},
        {"http://h:/x", true, "h", 0, "/x"},
        {"http://h:abc/x", true, "h", 0, "/x"},
        {"http://h", false, "", 0, ""},
        {"ftp://h/x", false, "", 0, ""},
        {"h/x", false, "", 0, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.url);
        CHttpDownloader::ParsedUrl parsed;
        ASSERT_EQ(CHttpDownloader::ParseUrl(tc.url, parsed), tc.ok);
        if (tc.ok) {
            EXPECT_EQ(parsed.host, tc.host);
            EXPECT_EQ(parsed.port, tc.port);
            EXPECT_EQ(parsed.path, tc.path);
        }
    }
}

TEST_F(EngineFake, RedirectLocations) {
    struct Case {
        std::string location;
        std::string requested;  // request line path of the second request
    };
    // Relative locations resolve against the folder of /a/b/c.txt: "d.txt" gives /a/b/d.txt, each
    // ".." climbs one folder, and a backslash separates folders like "/". The scheme of an
    // absolute location matches regardless of letter case.
    const std::vector<Case> cases = {
        {"d.txt", "/a/b/d.txt"},
        {"../d.txt", "/a/d.txt"},
        {"../../d.txt", "/d.txt"},
        {"..\\d.txt", "/a/d.txt"},
        {"/x/y.txt", "/x/y.txt"},
        {"HTTP://127.0.0.1:{port}/Other/Z.txt", "/Other/Z.txt"},
        // Letter case of the location survives.
        {"Sub/File.TXT", "/a/b/Sub/File.TXT"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.location);
        FakeHttpServer s;
        std::string location = tc.location;
        // The port is known only once the server runs, so it is put into the location here; 6 is
        // the length of "{port}".
        if (const auto at = location.find("{port}"); at != std::string::npos) {
            location.replace(at, 6, std::to_string(s.Port()));
        }
        s.AddReply(Redirect(location));
        s.AddReply(Ok("done"));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        test::TempDir d;
        // The two recorded requests are the one that got the redirect and the one that followed
        // it.
        ASSERT_EQ(e.Download(s.Url("/a/b/c.txt"), d / "f", false), kDownloadDone);
        const auto requests = s.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(RequestLine(requests[1]), "GET " + tc.requested + " HTTP/1.1");
        // The redirecting URL becomes the Referer of what follows.
        EXPECT_NE(requests[1].find("\r\nReferer: " + s.Url("/a/b/c.txt") + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(platform::ReadWholeFile(d / "f"), "done");
    }
}

TEST_F(EngineFake, RootRelativeRedirectMovesTheUrlAlong) {
    // A later relative location and a proxy request line build on the new
    // path, not on the URL first asked for.
    server.AddReply(Redirect("/x/y/z.txt"));
    // This relative location must resolve against /x/y/, where the previous hop led, giving
    // /x/y/w.txt instead of /a/b/w.txt.
    server.AddReply(Redirect("w.txt"));
    server.AddReply(Ok("done"));
    ASSERT_EQ(Get("/a/b/c.txt"), kDownloadDone);
    EXPECT_EQ(engine.Url(), server.Url("/x/y/w.txt"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(RequestLine(requests[2]), "GET /x/y/w.txt HTTP/1.1");

    FakeHttpServer proxy;
    proxy.AddReply(Redirect("/moved.txt"));
    proxy.AddReply(Ok("via proxy"));
    // Through an HTTP proxy the request line carries the full URL, so the path of a redirect has
    // to be joined to the origin host and port.
    engine.SetProxy("127.0.0.1", proxy.Port(), true, false, "", "", kProxyHttp);
    // Force is set because the target already holds the earlier download.
    ASSERT_EQ(engine.Download("http://origin.test:8080/old.txt", target, true), kDownloadDone);
    const auto viaProxy = proxy.Requests();
    ASSERT_EQ(viaProxy.size(), 2u);
    // The root-relative /moved.txt keeps the origin host and port it came from, not the proxy's.
    EXPECT_EQ(RequestLine(viaProxy[1]), "GET http://origin.test:8080/moved.txt HTTP/1.1");
}

TEST_F(EngineFake, RedirectsAreBounded) {
    // With exactly kMaxRedirects hops the final 200 is still reached; one more hop and the
    // download is refused, so the bound counts redirects that are followed.
    for (const int hops : {kMaxRedirects, kMaxRedirects + 1}) {
        SCOPED_TRACE(hops);
        FakeHttpServer s;
        for (int i = 0; i < hops; ++i) {
            s.AddReply(Redirect("/hop" + std::to_string(i + 1)));
        }
        s.AddReply(Ok("end"));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        test::TempDir d;
        EXPECT_EQ(e.Download(s.Url("/hop0"), d / "f", false),
                  hops <= kMaxRedirects ? kDownloadDone : kDownloadRefused);
    }
}

// A redirect without a Location header is refused rather than treated as a finished download.
TEST_F(EngineFake, RedirectWithoutUsableLocationIsRefused) {
    server.AddReply(FakeHttpServer::Response("HTTP/1.1 301 Moved", {"Content-Length: 0"}, ""));
    EXPECT_EQ(Get("/a"), kDownloadRefused);
    // A Location that is only a scheme with nothing after it is refused too.
    server.AddReply(Redirect("http://"));
    EXPECT_EQ(Get("/a"), kDownloadRefused);
}

TEST_F(EngineFake, RetryPolicy) {
    const auto error = FakeHttpServer::Response("HTTP/1.1 503 Busy", {"Content-Length: 0"}, "");
    {
        // Bounded with max 2: the first try and three retries, then 8.
        FakeHttpServer s;
        // Six errors are queued, but only four connections are taken, so the retry limit, not the
        // script, ends this attempt.
        for (int i = 0; i < 6; ++i) {
            s.AddReply(error);
        }
        CHttpDownloader e;
        e.SetRetry(kRetryBounded, 0, 2);
        test::TempDir d;
        EXPECT_EQ(e.Download(s.Url("/x"), d / "f", false), kDownloadRetriesUsedUp);
        EXPECT_EQ(s.ConnectionsAccepted(), 4);
    }
    {
        FakeHttpServer s;
        s.AddReply(error);
        s.AddReply(error);
        s.AddReply(Ok("fine"));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        // Endless retry keeps going through the two errors and stops once the third connection
        // brings the file.
        e.SetRetry(kRetryEndless, 1, 0);
        test::TempDir d;
        EXPECT_EQ(e.Download(s.Url("/x"), d / "f", false), kDownloadDone);
        EXPECT_EQ(platform::ReadWholeFile(d / "f"), "fine");
    }
    {
        FakeHttpServer s;
        s.AddReply(error);
        CHttpDownloader e;
        // An unknown retry mode, here 7, gives its own result instead of a download.
        e.SetRetry(7, 0, 0);
        test::TempDir d;
        EXPECT_EQ(e.Download(s.Url("/x"), d / "f", false), kDownloadBadRetryMode);
    }
}

TEST_F(EngineFake, LongHeaderLines) {
    // A line longer than the 1024-byte line buffer is read in pieces and
    // joined; a line of exactly 1023 bytes must not end the header early.
    for (const std::size_t valueLength :
         {std::size_t{3000}, std::size_t{1023 - 7}, std::size_t{1022 - 7}, std::size_t{2046 - 7}}) {
        SCOPED_TRACE(valueLength);
        // The value lengths put the line just around the 1024-byte buffer, at twice it, and far
        // beyond, so both a split line and a line that fills the buffer exactly are covered.
        const std::string line = "X-Long: " + std::string(valueLength, 'v');
        FakeHttpServer s;
        s.AddReply(Ok("body", {line, "X-After: 1"}));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        test::TempDir d;
        ASSERT_EQ(e.Download(s.Url("/x"), d / "f", false), kDownloadDone);
        EXPECT_EQ(platform::ReadWholeFile(d / "f"), "body");
        // HeaderText keeps the raw header, so the joined line must appear whole and be followed
        // directly by the next header line.
        EXPECT_NE(e.HeaderText().find("\r\n" + line + "\r\nX-After: 1\r\n"), std::string::npos);
    }
}

TEST_F(EngineFake, ProgressRecords) {
    RecordingSink sink;
    // The three numbers come back unchanged in every record as user1 to user3.
    engine.SetNotify(&sink, 7, 8, 9);
    const std::string body = Content(25000);
    // With 5000 bytes already kept, the first three records each report 5000 done out of 25000.
    dir.WriteFile("file.bin.down", body.substr(0, 5000));
    server.AddReply(Partial(body.substr(5000), 5000));
    ASSERT_EQ(Get("/files/c.txt"), kDownloadDone);
    EXPECT_EQ(Read(target), body);
    // At least the three opening records plus one for received bytes.
    ASSERT_GE(sink.records.size(), 4u);
    const int burst[] = {kProgressBegin, kProgressTotal, kProgressPiece};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.records[i].kind, burst[i]);
        EXPECT_EQ(sink.records[i].totalSize, 25000);
        EXPECT_EQ(sink.records[i].doneSize, 5000);
    }
    std::int64_t last = 5000;
    // Each later record moves doneSize forward by at most one buffer, and the last one must reach
    // the whole 25000.
    for (std::size_t i = 3; i < sink.records.size(); ++i) {
        const auto& r = sink.records[i];
        EXPECT_EQ(r.kind, kProgressPiece);
        EXPECT_EQ(r.totalSize, 25000);
        EXPECT_GT(r.doneSize, last);
        EXPECT_LE(r.doneSize - last, kDownloadBufferSize);
        last = r.doneSize;
        // The file name is the last part of the URL path, c.txt, not the local file.bin.
        EXPECT_EQ(r.fileName, "c.txt");
        EXPECT_EQ(r.user1, 7);
        EXPECT_EQ(r.user2, 8);
        EXPECT_EQ(r.user3, 9);
    }
    EXPECT_EQ(last, 25000);

    // Switched off: nothing more arrives.
    engine.SetNotify(&sink, -1, -1, -1, false);
    // The false in the last argument switches records off even though the sink pointer is still
    // given.
    const auto before = sink.records.size();
    server.AddReply(Ok("abc"));
    ASSERT_EQ(Get("/x", true), kDownloadDone);
    EXPECT_EQ(sink.records.size(), before);
}

TEST_F(EngineFake, AlreadyCurrentNeedsSizeAndTimeWithinTwoSeconds) {
    const std::string lastModified = "Sun, 06 Jun 2010 10:00:00 GMT";
    std::int64_t stamp = 0;
    ASSERT_TRUE(CHttpDownloader::ParseHttpDate(lastModified, stamp));
    struct Case {
        const char* name;
        std::string local;
        std::int64_t offset;
        bool force;
        int result;
    };
    // The local file counts as current (result 1, text and time kept) only when its size matches
    // the 5-byte body and its time lies within 2 s either way of Last-Modified: "LOCAL" has 5
    // bytes like "fresh", "LOCALX" has 6. Forcing replaces it regardless.
    const std::vector<Case> cases = {
        {"same", "LOCAL", 0, false, 1},       {"2 s older", "LOCAL", -2, false, 1},
        {"2 s newer", "LOCAL", 2, false, 1},  {"3 s newer", "LOCAL", 3, false, 0},
        {"3 s older", "LOCAL", -3, false, 0}, {"other size", "LOCALX", 0, false, 0},
        {"forced", "LOCAL", 0, true, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeHttpServer s;
        s.AddReply(Ok("fresh", {"Last-Modified: " + lastModified}));
        test::TempDir d;
        const std::string path = d.WriteFile("f", tc.local);
        // The local time is set relative to the server's stamp, so an offset of -3 puts it 3 s
        // earlier.
        ASSERT_TRUE(platform::SetFileModTime(path, stamp + tc.offset));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        EXPECT_EQ(DownloadResultNumber(e.Download(s.Url("/f"), path, tc.force)), tc.result);
        EXPECT_EQ(platform::ReadWholeFile(path), tc.result == 1 ? tc.local : "fresh");
        // No partial file is left behind, whether the file was kept or replaced.
        EXPECT_FALSE(platform::PathExists(path + ".down"));
        // The finished file carries the server's time.
        EXPECT_EQ(platform::FileModTime(path), tc.result == 1 ? stamp + tc.offset : stamp);
    }
}

TEST_F(EngineFake, ForcedDownloadAfterAResumeStartsAtOffsetZero) {
    const std::string body = "0123456789";
    dir.WriteFile("file.bin.down", "01234");
    server.AddReply(Partial("56789", 5));
    ASSERT_EQ(Get("/f"), kDownloadDone);
    // Resuming() confirms the first call continued the partial file before the forced call on the
    // same object.
    ASSERT_TRUE(engine.Resuming());
    // Same object, forced, with a partial file lying around: no Range line,
    // and the old bytes must not stay in front of the new ones.
    dir.WriteFile("file.bin.down", "junk");
    server.AddReply(Ok(body));
    ASSERT_EQ(Get("/f", true), kDownloadDone);
    EXPECT_EQ(Read(target), body);
    // The last request is the forced one, and it must carry no Range line.
    EXPECT_EQ(server.Requests().back().find("Range:"), std::string::npos);
}

TEST_F(EngineFake, LocalFileProblems) {
    // A target inside a folder that does not exist fails when the partial file is opened.
    server.AddReply(Ok("abc"));
    EXPECT_EQ(engine.Download(server.Url("/f"), dir / "missing-folder/f", false),
              kDownloadPartialOpen);

    // A folder where the file should go: the finished partial file stays.
    platform::CreateFolder(dir / "taken");
    server.AddReply(Ok("abc"));
    EXPECT_EQ(engine.Download(server.Url("/f"), dir / "taken", false), kDownloadPlaceFailed);
    EXPECT_EQ(Read(dir / "taken.down"), "abc");

    // A read-only file is not replaced behind the user's back.
    const std::string locked = dir.WriteFile("locked", "older");
    // The test needs the read-only flag to be set, or the next check would prove nothing.
    ASSERT_TRUE(platform::SetReadOnly(locked, true));
    server.AddReply(Ok("new"));
    EXPECT_EQ(engine.Download(server.Url("/f"), locked, false), kDownloadPlaceFailed);
    EXPECT_EQ(Read(locked), "older");
}

TEST_F(EngineFake, PartialFileInUseByAnotherWriter) {
    dir.WriteFile("file.bin.down", "ab");
    // Another handle holds an exclusive lock on the .down file, so the engine cannot open it and
    // the two bytes stay as they were.
    auto holder = platform::File::Open(partial, platform::File::Mode::ReadWrite);
    ASSERT_TRUE(holder && holder->TryLockExclusive());
    server.AddReply(Partial("cd", 2));
    EXPECT_EQ(Get("/f"), kDownloadPartialOpen);
    EXPECT_EQ(Read(partial), "ab");
}

// A server that takes the request and then says nothing: the stop wakes the
// engine's wait at once instead of at the receive time-out.
TEST_F(EngineFake, StopWakesAWaitOnASilentServer) {
    // The Mark step fires once the request has been read, so the Stop below comes while the engine
    // waits for an answer.
    server.AddConnection(
        {FakeStep::ReadRequest(), FakeStep::Mark("asked"), FakeStep::StallUntilPeerCloses()});
    // The 20 s receive time-out is longer than the 10 s allowed below, so only the Stop can end
    // the wait in time.
    engine.SetTimeouts(10000, 20000, 10000);
    std::future<DownloadResult> result =
        std::async(std::launch::async, [&] { return Get("/list.txt"); });
    ASSERT_TRUE(server.WaitMark("asked"));
    engine.Stop();
    // Far below the 20 s time-out the wait would otherwise take.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), kDownloadStopped);
    // A stopped download leaves no target file.
    EXPECT_FALSE(platform::PathExists(target));
}

TEST_F(EngineFake, StopFromAnotherThreadThenResume) {
    const std::string body = Content(30000);
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The server sends the header and 1000 body bytes, waits until the gate opens, sends 1000 more
    // and then stalls.
    server.AddConnection({FakeStep::ReadRequest(), FakeStep::Send(header + body.substr(0, 1000)),
                          FakeStep::WaitGate("more"), FakeStep::Send(body.substr(1000, 1000)),
                          FakeStep::StallUntilPeerCloses()});

    struct FirstBytes : ProgressSink {
        std::promise<void> reached;
        bool signalled = false;
        void OnDownloadProgress(const DownloadProgress& p) override {
            // The flag keeps set_value from being called twice, which would throw
            // std::future_error.
            if (!signalled && p.doneSize >= 1000) {
                signalled = true;
                reached.set_value();
            }
        }
    } sink;
    engine.SetNotify(&sink);
    auto reached = sink.reached.get_future();
    std::future<DownloadResult> result =
        std::async(std::launch::async, [&] { return Get("/big.bin"); });
    // Stop is called only once the worker has written at least 1000 bytes, so some body is on disk
    // to resume from.
    reached.wait();
    // The worker now waits for more body; the stop is seen before the next
    // read once the next piece arrives.
    engine.Stop();
    server.OpenGate("more");
    EXPECT_EQ(result.get(), kDownloadStopped);
    EXPECT_FALSE(platform::PathExists(target));
    // The partial file holds at least the first 1000 bytes and is an exact prefix of the body; its
    // size depends on how much arrived before the stop was seen.
    const auto kept = Read(partial);
    ASSERT_TRUE(kept);
    ASSERT_GE(kept->size(), 1000u);
    EXPECT_EQ(*kept, body.substr(0, kept->size()));

    // The next download asks for the rest and completes the file.
    server.AddReply(Partial(body.substr(kept->size()), kept->size()));
    // The resume asks from the kept size, so the 206 answer is built from that same offset.
    EXPECT_EQ(Get("/big.bin"), kDownloadDone);
    EXPECT_EQ(Read(target), body);
    EXPECT_NE(
        server.Requests().back().find("\r\nRange: bytes=" + std::to_string(kept->size()) + "-\r\n"),
        std::string::npos);
}

// Servers that attack the engine. Every case starts with an older finished
// file and ends by construction (a bound, not a clock the test watches): the
// call returns, the old file is intact unless a whole new one replaced it,
// and nothing but the target and its partial files is written.
TEST_F(EngineFake, HostileServers) {
    struct Case {
        const char* name;
        std::vector<FakeScript> scripts;
        std::string partialBefore;    // "" = none
        std::string validatorBefore;  // side file text, "" = none
        int result;
        std::string fileAfter;                    // "old" = the old file kept
        std::optional<std::string> partialAfter;  // nullopt = no partial file
        std::vector<std::string> requestsHave;    // a text each request must hold, in order
    };
    const auto reply = [](const std::string& text) {
        return FakeScript{FakeStep::ReadRequest(), FakeStep::Send(text), FakeStep::Close()};
    };
    const std::string body100 = Content(100);
    const std::string header10 = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    const std::string huge = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    // Resumes that each bring 100 more bytes and break off again.
    const auto breakingPart = [&](std::size_t start) {
        // For start 100 the answer announces 999900 bytes, range 100-999999 of 1000000, but
        // carries only 100 bytes before closing.
        return reply("HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                     std::to_string(1000000 - start) + "\r\nContent-Range: bytes " +
                     std::to_string(start) + "-999999/1000000\r\n\r\n" + Content(100));
    };
    // With at most three resumes, the huge-length case makes the first request and three resumes
    // and leaves 400 bytes in the partial file. A size above maxFileBytes is rejected before any
    // body is kept. A 206 from the wrong offset, one without Content-Range, or one with a changed
    // ETag sends the engine back to a fresh request without Range, and the second answer must then
    // be a whole file. A 206 whose whole size is smaller than the 10 kept bytes fails, even on the
    // fresh request.
    const std::vector<Case> cases = {
        // Below 10 bytes a second over a second: the byte after the first
        // slow one ends the attempt, whatever it had already written.
        {"one body byte every 1.5 s",
         {{FakeStep::ReadRequest(), FakeStep::Send(header10 + "ab"),
           FakeStep::Trickle("cdefghij", 1500)}},
         "",
         "",
         7,
         "old",
         "abc",
         {}},
        {"a header trickled one byte every 1.5 s",
         {{FakeStep::ReadRequest(),
           FakeStep::Trickle("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(2000, 'p') + "\r\n",
                             1500)}},
         "",
         "",
         7,
         "old",
         std::nullopt,
         {}},
        {"a length no plugin file has",
         {reply("HTTP/1.1 200 OK\r\nContent-Length: 5000000000000\r\n\r\nabc")},
         "",
         "",
         6,
         "old",
         std::nullopt,
         {}},
        {"a resume whose whole size no plugin file has",
         {reply("HTTP/1.1 206 Partial Content\r\nContent-Length: 4999999999990\r\n"
                "Content-Range: bytes 10-4999999999999/5000000000000\r\n\r\nabc")},
         "0123456789",
         "",
         6,
         "old",
         "0123456789",
         {"Range: bytes=10-"}},
        {"a huge length, broken off after every 100 bytes",
         {reply(huge + Content(100)), breakingPart(100), breakingPart(200), breakingPart(300),
          breakingPart(400), breakingPart(500)},
         "",
         "",
         7,
         "old",
         Content(100) + Content(100) + Content(100) + Content(100),
         {"", "Range: bytes=100-", "Range: bytes=200-", "Range: bytes=300-"}},
        {"206 from byte 0 to a request from byte 10",
         {reply(FakeHttpServer::Response("HTTP/1.1 206 Partial Content",
                                         {"Content-Length: 100", "Content-Range: bytes 0-99/100"},
                                         body100)),
          reply(FakeHttpServer::Response("HTTP/1.1 206 Partial Content",
                                         {"Content-Length: 100", "Content-Range: bytes 0-99/100"},
                                         body100))},
         "XXXXXXXXXX",
         "",
         0,
         body100,
         std::nullopt,
         {"Range: bytes=10-", "Accept: */*"}},
        {"206 without Content-Range",
         {reply(FakeHttpServer::Response("HTTP/1.1 206 Partial Content", {"Content-Length: 90"},
                                         body100.substr(10))),
          reply(Ok(body100))},
         "XXXXXXXXXX",
         "",
         0,
         body100,
         std::nullopt,
         {"Range: bytes=10-", "Accept: */*"}},
        {"206 of a republished file (a server ignoring If-Range)",
         {reply(Partial(body100.substr(10), 10, {"ETag: \"v2\""})),
          reply(Ok(body100, {"ETag: \"v2\""}))},
         "XXXXXXXXXX",
         "ETag: \"v1\"\r\n",
         0,
         body100,
         std::nullopt,
         {"If-Range: \"v1\"\r\n", "Accept: */*"}},
        {"206 that does not fit, twice",
         {reply(FakeHttpServer::Response("HTTP/1.1 206 Partial Content",
                                         {"Content-Length: 5", "Content-Range: bytes 3-7/8"},
                                         "abcde")),
          reply(FakeHttpServer::Response("HTTP/1.1 206 Partial Content",
                                         {"Content-Length: 5", "Content-Range: bytes 3-7/8"},
                                         "abcde"))},
         "XXXXXXXXXX",
         "",
         6,
         "old",
         std::nullopt,
         {"Range: bytes=10-", "Accept: */*"}},
        {"a length hidden in another header's value",
         {reply("HTTP/1.1 200 OK\r\nX-Note: content-length: 3\r\nContent-Length: 10\r\n\r\n" +
                body100.substr(0, 10))},
         "",
         "",
         0,
         body100.substr(0, 10),
         std::nullopt,
         {}},
        {"two lengths that disagree",
         {reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 10\r\n\r\n" +
                body100.substr(0, 10))},
         "",
         "",
         6,
         "old",
         std::nullopt,
         {}},
        {"Content-Location before Location",
         {reply(FakeHttpServer::Response(
              "HTTP/1.1 302 Found",
              {"Content-Location: /evil", "Location: /good", "Content-Length: 0"}, "")),
          reply(Ok("good"))},
         "",
         "",
         0,
         "good",
         std::nullopt,
         {"GET /dir/f.bin ", "GET /good "}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::TempDir caseDir;
        FakeHttpServer caseServer;
        for (const auto& script : tc.scripts) {
            caseServer.AddConnection(script);
        }
        // Every case starts with a finished "old" target, so the test can see whether a failed
        // download touched it.
        const std::string path = caseDir.WriteFile("f.bin", "old");
        if (!tc.partialBefore.empty()) {
            caseDir.WriteFile("f.bin.down", tc.partialBefore);
        }
        if (!tc.validatorBefore.empty()) {
            caseDir.WriteFile("f.bin.down.tag", tc.validatorBefore);
        }
        CHttpDownloader caseEngine;
        caseEngine.SetPieceDelayMs(0);
        caseEngine.SetTimeouts(0, 2000, 0);
        // Below 10 bytes a second over a 1 s window an attempt ends; at most 3 resumes; an
        // announced size of 1000000 stays under the 10000000 cap, while 5000000000000 is above it.
        DownloadLimits limits;
        limits.lowSpeedBytesPerSecond = 10;
        limits.lowSpeedWindowMs = 1000;
        limits.maxResumes = 3;
        limits.maxFileBytes = 10 * 1000 * 1000;
        caseEngine.SetLimits(limits);
        EXPECT_EQ(
            DownloadResultNumber(caseEngine.Download(caseServer.Url("/dir/f.bin"), path, false)),
            tc.result);
        EXPECT_EQ(platform::ReadWholeFile(path), tc.fileAfter);
        EXPECT_EQ(platform::ReadWholeFile(path + ".down"), tc.partialAfter);
        // Any other file left in the folder, such as a temporary, fails the case and is named in
        // the message.
        for (const auto& entry :
             platform::ListDirectory(caseDir.Path()).value_or(std::vector<platform::DirEntry>{})) {
            EXPECT_TRUE(entry.name == "f.bin" || entry.name == "f.bin.down" ||
                        entry.name == "f.bin.down.tag")
                << entry.name;
        }
        const auto requests = caseServer.Requests();
        ASSERT_GE(requests.size(), tc.requestsHave.size());
        // Each listed text must appear in the request with the same index; an empty text matches
        // any request, since find("") gives 0.
        for (std::size_t i = 0; i < tc.requestsHave.size(); ++i) {
            EXPECT_NE(requests[i].find(tc.requestsHave[i]), std::string::npos) << requests[i];
        }
        // A fresh start sends no Range line.
        if (tc.requestsHave.size() == 2 && tc.requestsHave[1] == "Accept: */*") {
            EXPECT_EQ(requests[1].find("Range:"), std::string::npos) << requests[1];
        }
    }
}

// The version a partial file holds goes beside it and back with the resume;
// a finished download leaves no side file.
TEST_F(EngineFake, ResumeCarriesTheValidatorOfThePartialFile) {
    struct Case {
        const char* name;
        std::vector<std::string> validators;  // header lines of both answers
        std::string ifRange;                  // expected If-Range line, "" = none
    };
    const std::string date = "Sun, 06 Jun 2010 10:00:00 GMT";
    // A strong ETag is sent back as If-Range; a weak W/ tag is not, and the Last-Modified date
    // goes instead; with neither validator there is no If-Range line.
    const std::vector<Case> cases = {
        {"strong ETag", {"ETag: \"abc-1\"", "Last-Modified: " + date}, "If-Range: \"abc-1\""},
        {"weak ETag falls back to the date",
         {"ETag: W/\"abc\"", "Last-Modified: " + date},
         "If-Range: " + date},
        {"date only", {"Last-Modified: " + date}, "If-Range: " + date},
        {"neither", {}, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::TempDir d;
        FakeHttpServer s;
        const std::string body = Content(10);
        std::vector<std::string> headers = {"Content-Length: 10"};
        headers.insert(headers.end(), tc.validators.begin(), tc.validators.end());
        // The first answer carries the validators but only 4 of the 10 body bytes, so the second
        // request is a resume from byte 4.
        std::string first = FakeHttpServer::Response("HTTP/1.1 200 OK", headers, "");
        s.AddConnection({FakeStep::ReadRequest(), FakeStep::Send(first + body.substr(0, 4)),
                         FakeStep::Close()});
        s.AddReply(Partial(body.substr(4), 4, tc.validators));
        CHttpDownloader e;
        e.SetPieceDelayMs(0);
        e.SetTimeouts(0, 2000, 0);
        const std::string path = d / "f";
        EXPECT_EQ(e.Download(s.Url("/f"), path, false), kDownloadDone);
        const auto requests = s.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // A first request has no partial file, so it carries no If-Range.
        EXPECT_EQ(requests[0].find("If-Range"), std::string::npos);
        if (tc.ifRange.empty()) {
            EXPECT_EQ(requests[1].find("If-Range"), std::string::npos) << requests[1];
        } else {
            EXPECT_NE(requests[1].find("\r\n" + tc.ifRange + "\r\n"), std::string::npos)
                << requests[1];
        }
        EXPECT_EQ(platform::ReadWholeFile(path), body);
        EXPECT_FALSE(platform::PathExists(path + ".down.tag"));
        EXPECT_FALSE(platform::PathExists(path + ".down"));
    }
}

TEST_F(EngineFake, QueryRemoteFileUsesHead) {
    server.AddReply(FakeHttpServer::Response(
        "HTTP/1.1 200 OK",
        {"Content-Length: 123456", "Last-Modified: Sun, 06 Jun 2010 10:00:00 GMT"}, ""));
    // A partial file for the target exists, yet the HEAD request must not carry a Range line.
    dir.WriteFile("file.bin.down", "partial");
    std::uint64_t size = 0;
    std::int64_t time = 0;
    // Size and time are taken from Content-Length and Last-Modified of the HEAD answer.
    ASSERT_TRUE(engine.QueryRemoteFile(server.Url("/q.zip"), size, time));
    EXPECT_EQ(size, 123456u);
    std::int64_t expected = 0;
    ASSERT_TRUE(CHttpDownloader::ParseHttpDate("Sun, 06 Jun 2010 10:00:00 GMT", expected));
    EXPECT_EQ(time, expected);
    const auto request = server.Requests().back();
    EXPECT_EQ(RequestLine(request), "HEAD /q.zip HTTP/1.1");
    EXPECT_EQ(request.find("Range:"), std::string::npos);

    // A 404 answer makes the query return false.
    server.AddReply(FakeHttpServer::Response("HTTP/1.1 404 Not Found", {}, ""));
    EXPECT_FALSE(engine.QueryRemoteFile(server.Url("/none"), size, time));
}

}  // namespace
}  // namespace kaldra
