// The shared download cap: four engines taking from one bucket against real
// nginx, and a stop that does not wait for the bucket.

#include "net/RateLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/CHttpDownloader.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

TEST(RateLimiter, NoCapAndAStopNeverWait) {
    // A hang here is the failure: a megabyte at one byte a second.
    std::atomic<bool> go{false};
    RateLimiter none;
    none.Take(1 << 20, go);
    std::atomic<bool> stopped{true};
    RateLimiter slow(1);
    slow.Take(1 << 20, stopped);
    EXPECT_EQ(slow.Rate(), 1U);
}

TEST(RateLimiter, FourLanesTogetherKeepToTheCapOnNginx) {
    test::TempDir dir;
    constexpr int kLanes = 4;
    constexpr std::size_t kFileBytes = 768 * 1024;
    constexpr std::uint64_t kCap = 1024 * 1024;
    for (int lane = 0; lane < kLanes; ++lane) {
        dir.WriteFile("www/f" + std::to_string(lane), std::string(kFileBytes, 'k'));
    }
    dir.WriteFile("got/.keep", "");
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();

    RateLimiter limiter(kCap);
    std::vector<DownloadResult> results(kLanes, kDownloadInternal);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes.emplace_back([&, lane] {
            CHttpDownloader engine;
            engine.SetPieceDelayMs(0);
            engine.SetRateLimiter(&limiter);
            const std::string name = "f" + std::to_string(lane);
            results[static_cast<std::size_t>(lane)] =
                engine.Download(nginx.Url("/" + name), dir / ("got/" + name), true);
        });
    }
    for (auto& lane : lanes) {
        lane.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(results[static_cast<std::size_t>(lane)], kDownloadDone);
        EXPECT_EQ(dir.ReadFile("got/f" + std::to_string(lane)).size(), kFileBytes);
    }
    // Only the upper side is checked: a slow machine can fall below the cap,
    // no machine may go above it (a tenth of a second's burst allowed).
    const double rate = static_cast<double>(kLanes * kFileBytes) / seconds;
    EXPECT_LE(rate, 1.10 * static_cast<double>(kCap)) << rate / 1024 << " KiB/s";
}

}  // namespace
}  // namespace kaldra
