// Hashes one 256 MiB file with Md5FileHex and with md5sum in the same run and
// prints the time ratio. Both run from a warm page cache, alternately, and
// the best of several rounds counts. Wall time is what a user waits; CPU
// time (ours from std::clock, md5sum's from the children's usage) is the
// steadier figure on a shared, loaded machine, so both are printed.
//
// usage: bench_md5 [MiB] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <ctime>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/Md5.h"

using kaldra::platform::File;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User and system CPU time of the children that have ended so far.
double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool WriteTestFile(const std::string& path, std::size_t mib) {
    auto file = File::Open(path, File::Mode::Write);
    if (!file) {
        return false;
    }
    std::vector<unsigned char> chunk(1 << 20);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t m = 0; m < mib; ++m) {
        for (auto& b : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<unsigned char>(x);
        }
        if (!file->Write(chunk.data(), chunk.size())) {
            return false;
        }
    }
    return file->Close();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto folder = kaldra::platform::MakeTempFolder("kaldra-bench-md5-");
    if (!folder) {
        std::fprintf(stderr, "cannot create a temp folder\n");
        return 1;
    }
    const std::string path = kaldra::platform::JoinPath(*folder, "data.bin");
    if (!WriteTestFile(path, mib)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    std::string ours;
    std::string theirs;
    double best_ours = 1e9;
    double best_theirs = 1e9;
    double best_ours_cpu = 1e9;
    double best_theirs_cpu = 1e9;
    // One untimed pass each warms the page cache and the programs.
    for (int round = -1; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        ours = kaldra::Md5FileHex(path);
        const double c_ours = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        const double t_ours = Seconds(std::chrono::steady_clock::now() - start);

        const double children_start = ChildrenCpuSeconds();
        start = std::chrono::steady_clock::now();
        const auto run = kaldra::platform::RunAndCapture({"md5sum", path}, 600000);
        const double t_theirs = Seconds(std::chrono::steady_clock::now() - start);
        const double c_theirs = ChildrenCpuSeconds() - children_start;
        if (!run.started || run.exitCode != 0) {
            std::fprintf(stderr, "md5sum failed\n");
            return 1;
        }
        theirs = run.output.substr(0, 32);
        if (round >= 0) {
            best_ours = std::min(best_ours, t_ours);
            best_theirs = std::min(best_theirs, t_theirs);
            best_ours_cpu = std::min(best_ours_cpu, c_ours);
            best_theirs_cpu = std::min(best_theirs_cpu, c_theirs);
            std::printf("round %d: Md5FileHex %.3f s (cpu %.3f), md5sum %.3f s (cpu %.3f)\n",
                        round + 1, t_ours, c_ours, t_theirs, c_theirs);
        }
    }
    kaldra::platform::DeleteFileAt(path);
    kaldra::platform::RemoveEmptyFolder(*folder);

    if (ours != theirs) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    const double mb = static_cast<double>(mib);
    std::printf("file: %zu MiB, digest %s (same from both)\n", mib, ours.c_str());
    std::printf("Md5FileHex best: %.3f s wall (%.0f MiB/s), %.3f s cpu\n", best_ours,
                mb / best_ours, best_ours_cpu);
    std::printf("md5sum best:     %.3f s wall (%.0f MiB/s), %.3f s cpu\n", best_theirs,
                mb / best_theirs, best_theirs_cpu);
    std::printf("ratio Md5FileHex / md5sum: %.3f wall, %.3f cpu (goal <= 1.0)\n",
                best_ours / best_theirs, best_ours_cpu / best_theirs_cpu);
    return 0;
}
