// The network's side of the small files: a cancel or the program's end stops
// a fetch that is under way, and only that one.
#include "update/NetFetcher.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

using test::FakeHttpServer;
using test::FakeStep;

TEST(NetFetcher, StopFetchesEndsTheFetchUnderWayAndNotTheNextOne) {
    test::TempDir program;
    FakeHttpServer server;
    // The list is asked for; the server answers only when the test lets it,
    // and then by closing: a network failure, or a stop if one was seen.
    server.AddConnection({FakeStep::ReadRequest(), FakeStep::Mark("asked"),
                          FakeStep::WaitGate("answer"), FakeStep::Close()});
    server.AddReply(FakeHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 4"}, "list"));

    NetFetcher fetcher(program.Path());
    const std::string path = program / "verlist.dat";
    std::future<DownloadResult> hanging =
        std::async(std::launch::async, [&] { return fetcher.Fetch(server.Url("/v"), path, true); });
    ASSERT_TRUE(server.WaitMark("asked"));
    fetcher.StopFetches();
    server.OpenGate("answer");
    EXPECT_EQ(hanging.get(), kDownloadStopped);

    EXPECT_EQ(fetcher.Fetch(server.Url("/v"), path, true), kDownloadDone);
    EXPECT_TRUE(platform::FileExists(path));
}

}  // namespace
}  // namespace kaldra
