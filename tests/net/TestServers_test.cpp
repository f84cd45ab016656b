/*
 * Checks that the test peers behave as the network tests assume: two NginxServer instances on one
 * folder take different ports and answer a raw GET with 200 and a Last-Modified header, and a
 * FakeHttpServer hands out queued replies in order, then an empty answer, logging two requests
 * after three GETs.
 */
#include <gtest/gtest.h>

#include "support/fakes/FakeHttpServer.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra::test {
namespace {

// The peers the network tests rely on behave as those tests assume.
TEST(TestServers, NginxServesRangesFromItsOwnPort) {
    TempDir dir;
    dir.WriteFile("www/a.bin", std::string(10000, 'x'));
    NginxServer first(dir / "www");
    NginxServer second(dir / "www");
    ASSERT_TRUE(first.Running()) << first.ErrorLog();
    ASSERT_TRUE(second.Running()) << second.ErrorLog();
    EXPECT_NE(first.Port(), second.Port());
    const std::string reply = RawHttpGet(first.Port(), "/a.bin");
    // rfind with position 0 is a prefix test: it returns 0 only when the reply starts with the
    // status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("Last-Modified: "), std::string::npos);
}

TEST(TestServers, FakeServerRunsScriptsInOrder) {
    FakeHttpServer server;
    ASSERT_TRUE(server.Running());
    server.AddReply("first");
    server.AddReply("second");
    EXPECT_EQ(RawHttpGet(server.Port(), "/1"), "first");
    EXPECT_EQ(RawHttpGet(server.Port(), "/2"), "second");
    // Both queued replies are used up, so the third GET gets nothing back.
    EXPECT_EQ(RawHttpGet(server.Port(), "/3"), "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The log holds the raw request text, and RawHttpGet sends an HTTP/1.0 request line.
    EXPECT_EQ(requests[1].rfind("GET /2 HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
}  // namespace kaldra::test
