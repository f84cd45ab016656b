// Downloads files over several lanes that share one rate cap, and prints the
// rate they reached together. scripts/bench-rate-limit.sh runs it against
// nginx beside curl's own per-transfer limit.
//   rate_bench RATE_KIB OUT_FOLDER URL...     (one lane per URL)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/CHttpDownloader.h"
#include "net/RateLimiter.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: rate_bench RATE_KIB OUT_FOLDER URL...\n");
        return 2;
    }
    // A non-numeric rate parses as 0. The cap is converted to bytes per second for the limiter.
    const std::uint64_t capKiB = std::strtoull(argv[1], nullptr, 10);
    const std::string out = argv[2];
    std::vector<std::string> urls(argv + 3, argv + argc);

    // One limiter shared by every lane through a pointer; it outlives the threads because they are
    // all joined below.
    kaldra::RateLimiter limiter(capKiB * 1024);
    std::vector<std::uint64_t> bytes(urls.size(), 0);
    std::vector<kaldra::DownloadResult> results(urls.size(), kaldra::kDownloadInternal);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> lanes;
    for (std::size_t lane = 0; lane < urls.size(); ++lane) {
        // lane is captured by value so each thread keeps its own index. Each thread writes only
        // its own slot of results and bytes, so no lock is needed.
        lanes.emplace_back([&, lane] {
            kaldra::CHttpDownloader engine;
            engine.SetPieceDelayMs(0);
            engine.SetRateLimiter(&limiter);
            // Each lane writes its own file, OUT_FOLDER/laneN.
            results[lane] = engine.Download(urls[lane], out + "/lane" + std::to_string(lane), true);
            bytes[lane] = engine.TotalSize();
        });
    }
    for (auto& lane : lanes) {
        lane.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t total = 0;
    for (std::size_t lane = 0; lane < urls.size(); ++lane) {
        // The first failed lane ends the run with exit code 1 and no rate is printed.
        if (results[lane] != kaldra::kDownloadDone) {
            std::fprintf(stderr, "lane %zu failed: %d\n", lane,
                         kaldra::DownloadResultNumber(results[lane]));
            return 1;
        }
        total += bytes[lane];
    }
    // Combined rate over the wall time, thread start included. For example, 1100 KiB/s against a
    // 1000 KiB/s cap prints +10.00 %.
    const double kib = static_cast<double>(total) / 1024.0 / seconds;
    std::printf(
        "%zu lanes, %.1f MiB in %.3f s: %.1f KiB/s against a cap of %llu KiB/s (%+.2f %%)\n",
        urls.size(), static_cast<double>(total) / 1048576.0, seconds, kib,
        static_cast<unsigned long long>(capKiB), (kib / static_cast<double>(capKiB) - 1.0) * 100.0);
    return 0;
}
