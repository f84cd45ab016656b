// Last-Modified values as the engine reads them: fields at fixed places,
// taken as local time of this machine.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/Clock.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields LocalFields(std::int64_t stamp) {
    const std::time_t t = static_cast<std::time_t>(stamp);
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

TEST(HttpDate, ParsingTable) {
    struct Case {
        const char* value;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Jun 2010 10:00:00 GMT", {2010, 6, 6, 10, 0, 0}},
        {"sun, 06 jun 2010 10:00:00 gmt", {2010, 6, 6, 10, 0, 0}},
        {"SUN, 06 JUN 2010 10:00:00 GMT", {2010, 6, 6, 10, 0, 0}},
        {"Sun,06 Jun 2010 10:00:00 GMT", {2010, 6, 6, 10, 0, 0}},
        {"Wed, 09 Feb 2011 07:05:03 GMT", {2011, 2, 9, 7, 5, 3}},
        {"Tue, 31 Dec 2030 23:59:59 GMT", {2030, 12, 31, 23, 59, 59}},
        {"Fri, 15 Jan 2021 01:02:03 +0800", {2021, 1, 15, 1, 2, 3}},
        // The zone is not read.
        {"Mon, 01 Mar 2021 12:30:45 PST", {2021, 3, 1, 12, 30, 45}},
        // Year and time separated by a tab.
        {"Mon, 01 Mar 2021\t12:30:45", {2021, 3, 1, 12, 30, 45}},
        // Unknown month letters give January.
        {"Sun, 06 Xyz 2010 10:00:00 GMT", {2010, 1, 6, 10, 0, 0}},
        // Fields sit at fixed places: a one-digit day shifts the month out.
        {"Sun, 6 Jun 2010 10:00:00 GMT", {2010, 1, 6, 10, 0, 0}},
        // No blank after the year: year 2000, the time read from the same text.
        {"Sun, 06 Jun 2010", {2000, 6, 6, 20, 0, 0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        std::int64_t stamp = 0;
        ASSERT_TRUE(CHttpDownloader::ParseHttpDate(tc.value, stamp));
        const Fields got = LocalFields(stamp);
        EXPECT_EQ(got.year, tc.expected.year);
        EXPECT_EQ(got.month, tc.expected.month);
        EXPECT_EQ(got.day, tc.expected.day);
        EXPECT_EQ(got.hour, tc.expected.hour);
        EXPECT_EQ(got.minute, tc.expected.minute);
        EXPECT_EQ(got.second, tc.expected.second);
    }
}

TEST(HttpDate, WithoutCommaNothingIsParsed) {
    std::int64_t stamp = 42;
    EXPECT_FALSE(CHttpDownloader::ParseHttpDate("Sun Nov  6 08:49:37 1994", stamp));
    EXPECT_FALSE(CHttpDownloader::ParseHttpDate("", stamp));
    EXPECT_EQ(stamp, 42);
}

TEST(HttpDate, UnreadableValueLeavesTheTimeTheHeaderWasRead) {
    test::FakeHttpServer server;
    server.AddReply(test::FakeHttpServer::Response(
        "HTTP/1.1 200 OK", {"Content-Length: 1", "Last-Modified: yesterday"}, "x"));
    test::TempDir dir;
    CHttpDownloader engine;
    engine.SetPieceDelayMs(0);
    const std::int64_t before = platform::CurrentUnixTime();
    ASSERT_EQ(engine.Download(server.Url("/f"), dir / "f", false), kDownloadDone);
    const std::int64_t after = platform::CurrentUnixTime();
    EXPECT_GE(engine.LastModified(), before);
    EXPECT_LE(engine.LastModified(), after);
}

}  // namespace
}  // namespace kaldra
