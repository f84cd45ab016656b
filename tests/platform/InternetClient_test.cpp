/*
 * Tests ReadUrlText and PostForm against a LoopbackFormServer, which records each request it
 * receives and replies with whatever raw response the test's handler returns. Each case checks the
 * returned reply: its ok flag, status, body and error text, alongside the requests the server
 * actually saw. GET follows redirects only within http and https. POST never follows them.
 * Anything other than an http or https URL is refused before connecting. Failures, timeouts and
 * oversized replies come back as ok false rather than as exceptions.
 */
#include "platform/InternetClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/fakes/LoopbackFormServer.h"

namespace kaldra {
namespace {

using platform::PostForm;
using platform::ReadUrlText;
using test::LoopbackFormServer;
using test::RecordedRequest;

// Used by every call except the silent-server test, which passes 300 ms so that its expected
// failure arrives quickly.
constexpr std::uint32_t kTimeoutMs = 20000;

TEST(InternetClientTest, ReadUrlTextReturnsBodyAndStatus) {
    struct Case {
        const char* name;
        std::string response;
        long status;
        std::string body;
    };
    // The byte case checks that non-ASCII bytes come back untouched. The 404 case still expects ok
    // true, since only transport failures clear ok.
    const Case cases[] = {
        {"plain", LoopbackFormServer::Ok("3253\r\nsecond line\r\n"), 200,
         "3253\r\nsecond line\r\n"},
        {"gbk bytes", LoopbackFormServer::Ok("\xB2\xE5\xBC\xFE"), 200, "\xB2\xE5\xBC\xFE"},
        {"empty", LoopbackFormServer::Ok(""), 200, ""},
        // The status is reported, not judged.
        {"not found", LoopbackFormServer::Status(404, "Not Found", "", "gone"), 404, "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case keeps Requests() to exactly this case's single GET.
        LoopbackFormServer server([&](const RecordedRequest&) { return c.response; });
        const auto reply = ReadUrlText(server.Url("/ver.txt"), kTimeoutMs);
        EXPECT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, "/ver.txt");
    }
}

TEST(InternetClientTest, ReadUrlTextFollowsRedirects) {
    // The handler needs the server's own URL for the Location header, which exists only once the
    // server is built. So it reads self, which is set before the first request is sent.
    LoopbackFormServer* self = nullptr;
    LoopbackFormServer server([&](const RecordedRequest& r) {
        if (r.target == "/old") {
            return LoopbackFormServer::Status(302, "Found",
                                              "Location: " + self->Url("/new") + "\r\n", "");
        }
        return LoopbackFormServer::Ok("moved here");
    });
    self = &server;
    const auto reply = ReadUrlText(server.Url("/old"), kTimeoutMs);
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.body, "moved here");
    // One request for /old and one for /new after following the 302.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(InternetClientTest, OnlyHttpAndHttpsUrlsAreAccepted) {
    // Covers a non-web scheme, a URL with no scheme, the empty string and a scheme with no host.
    // Each must fail in IsHttpUrl, ReadUrlText and PostForm alike.
    const char* refused[] = {
        "file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1/x", "", "http://",
        "gopher://127.0.0.1/"};
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(platform::IsHttpUrl(url));
        EXPECT_FALSE(ReadUrlText(url, kTimeoutMs).ok);
        EXPECT_FALSE(PostForm(url, "a=1", "application/x-www-form-urlencoded", kTimeoutMs).ok);
    }
    // Scheme matching ignores case.
    EXPECT_TRUE(platform::IsHttpUrl("HTTP://127.0.0.1/"));
    EXPECT_TRUE(platform::IsHttpUrl("https://127.0.0.1/"));
}

TEST(InternetClientTest, RedirectToAnotherSchemeIsRefused) {
    LoopbackFormServer server([](const RecordedRequest&) {
        return LoopbackFormServer::Status(302, "Found", "Location: file:///etc/passwd\r\n", "");
    });
    const auto reply = ReadUrlText(server.Url("/x"), kTimeoutMs);
    // A Location pointing at a file URL must end the GET as a failure instead of being followed.
    EXPECT_FALSE(reply.ok);
}

TEST(InternetClientTest, FailuresAreReportedNotThrown) {
    {
        // Connection closed without a reply.
        LoopbackFormServer server([](const RecordedRequest&) { return std::string(); });
        const auto get = ReadUrlText(server.Url("/x"), kTimeoutMs);
        EXPECT_FALSE(get.ok);
        EXPECT_FALSE(get.error.empty());
        EXPECT_FALSE(PostForm(server.Url("/x"), "a=1", "text/plain", kTimeoutMs).ok);
    }
    {
        // A port where nobody listens: take a free one and close it again.
        std::string url;
        {
            LoopbackFormServer gone([](const RecordedRequest&) { return std::string(); });
            url = gone.Url("/x");
        }
        EXPECT_FALSE(ReadUrlText(url, kTimeoutMs).ok);
    }
    {
        // A reply above the cap is refused instead of filling memory.
        LoopbackFormServer server(
            [](const RecordedRequest&) { return LoopbackFormServer::Ok(std::string(5000, 'x')); });
        // The third argument caps the body at 1000 bytes. The 5000-byte reply exceeds it, so the
        // call fails and keeps at most the cap.
        const auto reply = ReadUrlText(server.Url("/big"), kTimeoutMs, 1000);
        EXPECT_FALSE(reply.ok);
        EXPECT_LE(reply.body.size(), 1000u);
    }
}

TEST(InternetClientTest, SilentServerEndsInTimeOut) {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    // The handler blocks until done is set. The test releases it only after PostForm has returned,
    // so the server can finish its handler when it is destroyed.
    LoopbackFormServer server([&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return done; });
        return std::string();
    });
    const auto reply = PostForm(server.Url("/slow"), "a=1", "text/plain", 300);
    EXPECT_FALSE(reply.ok);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_all();
}

TEST(InternetClientTest, PostFormSendsBodyBytesAndContentTypeAsGiven) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"form", "u=\xD5\xC5\xC8\xFD&p=0123abcd&s=ff"},
        {"empty", ""},
        // Large enough that curl would otherwise wait for 100-continue.
        {"large", "d=" + std::string(2 * 1024 * 1024, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackFormServer server(
            [](const RecordedRequest&) { return LoopbackFormServer::Ok("101\r\nmore\r\n"); });
        const auto reply = PostForm(server.Url("/user/login.php"), c.body,
                                    "application/x-www-form-urlencoded", kTimeoutMs);
        EXPECT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.body, "101\r\nmore\r\n");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/user/login.php");
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
        // An empty Expect header means the client did not send 100-continue, which would otherwise
        // stall the 2 MiB case.
        EXPECT_EQ(requests[0].Header("Expect"), "");
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST(InternetClientTest, PostFormDoesNotFollowRedirects) {
    LoopbackFormServer* self = nullptr;
    LoopbackFormServer server([&](const RecordedRequest&) {
        return LoopbackFormServer::Status(302, "Found",
                                          "Location: " + self->Url("/elsewhere") + "\r\n", "");
    });
    self = &server;
    const auto reply = PostForm(server.Url("/login"), "p=secret", "text/plain", kTimeoutMs);
    // The 302 is returned as a successful reply with its status. Only one request reached the
    // server, so the form body was not resent to the new location.
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace kaldra
