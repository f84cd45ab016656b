// The lanes a run chooses for itself, and the round trip it measures.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "net/RoundTrip.h"
#include "support/fakes/FakeHttpServer.h"
#include "update/AutomaticLanes.h"

namespace kaldra {
namespace {

TEST(AutomaticLanes, FromRoundTripAndFileSize) {
    struct Case {
        std::optional<std::uint32_t> roundTripMs;
        std::optional<std::uint64_t> medianFileBytes;
        int lanes;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 4},  // nothing measured: the default
        {0, std::nullopt, 4},             // loopback
        {4, 2048, 4},
        {5, 2048, 6},
        {19, std::nullopt, 6},
        {20, 2048, 8},
        {40, std::nullopt, 8},
        {200, 2048, 8},            // never more than 8
        {40, 5 * 1024 * 1024, 4},  // large files share the same bandwidth
        {std::nullopt, 2048, 4},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.roundTripMs.value_or(9999) << " ms, "
                                        << tc.medianFileBytes.value_or(0) << " bytes");
        EXPECT_EQ(AutomaticLaneCount({tc.roundTripMs, tc.medianFileBytes}), tc.lanes);
    }
}

TEST(AutomaticLanes, RoundTripIsMeasuredWithASmallRequest) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.Running());
    for (int i = 0; i < 2; ++i) {
        server.AddReply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
    DownloadOptions options;
    const auto measured = MeasureRoundTripMs(server.Url("/a/b.zip"), options);
    ASSERT_TRUE(measured.has_value());
    EXPECT_LT(*measured, 3000u);
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().front().substr(0, 15), "HEAD /a/b.zip H");
    // Behind a proxy the line to the server is not what a connect measures.
    options.proxy = {true, "127.0.0.1", server.Port(), kProxySocks5, false, {}, {}};
    EXPECT_EQ(MeasureRoundTripMs(server.Url("/a/b.zip"), options), std::nullopt);
    EXPECT_EQ(MeasureRoundTripMs("ftp://127.0.0.1/x", options), std::nullopt);
}

TEST(AutomaticLanes, NoRoundTripWhereNobodyListens) {
    std::string url;
    {
        test::FakeHttpServer server;
        ASSERT_TRUE(server.Running());
        url = server.Url("/x");
    }
    EXPECT_EQ(MeasureRoundTripMs(url, DownloadOptions{}), std::nullopt);
}

}  // namespace
}  // namespace kaldra
