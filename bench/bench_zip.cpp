// Zip adapter against Info-ZIP and bsdtar on the same archive, in one run:
// unpacking with UnpackArchiveInto vs `unzip -o -q` vs `bsdtar -xf`, and
// building with AddFile vs `zip -8 -q`. Prints the best of N runs of each and
// the time ratios (ours / theirs; below 1.0 means faster), for wall-clock
// time and for CPU time (user + system): on a shared machine the wall clock
// mostly measures the neighbours, the CPU time measures the work.
//
// usage: bench_zip [TOTAL_MIB (200)] [RUNS (3)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ZipArchive.h"

using namespace kaldra;

namespace {

// Each tool run gets 20 minutes (1,200,000 ms) before RunAndCapture gives up; the rm cleanups use
// the same limit.
constexpr std::uint32_t kToolTimeoutMs = 20 * 60 * 1000;

// One measurement: ok stays false unless the tool exited with code 0 (RunTool) or the work
// returned true (RunOurs).
struct Timing {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

// Runs a tool through the shell's `times`, which tells the CPU time of the
// children; its output is thrown away.
Timing RunTool(const std::vector<std::string>& argv) {
    // The argv after the "sh" placeholder (which becomes $0) expands as "$@". A failed tool exits
    // 1 before `times` runs. `times` prints two lines: the shell's own CPU time first, then its
    // children's.
    std::vector<std::string> shell = {"sh", "-c", "\"$@\" >/dev/null 2>&1 || exit 1; times", "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    const auto result = platform::RunAndCapture(shell, kToolTimeoutMs);
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.ok = result.started && result.exitCode == 0;
    if (!t.ok) {
        std::fprintf(stderr, "failed: %s (exit %d)\n", argv[0].c_str(), result.exitCode);
        return t;
    }
    // Second line: user and system time of the children, "1m2.5s 0m0.1s".
    const auto line = result.output.find('\n');
    // Without a second line the string is empty, no field matches and cpu stays 0.
    const std::string children = line == std::string::npos ? "" : result.output.substr(line + 1);
    // Each "NmS.Ss" field adds minutes times 60 plus seconds, so user and system are summed:
    // "1m2.5s 0m0.1s" gives 62.5 + 0.1 = 62.6 s.
    static const std::regex field(R"((\d+)m([\d.]+)s)");
    for (std::sregex_iterator it(children.begin(), children.end(), field), end; it != end; ++it) {
        t.cpu += std::stod((*it)[1]) * 60 + std::stod((*it)[2]);
    }
    return t;
}

// std::clock counts the CPU time of this whole process, so any threads the work starts are
// included.
Timing RunOurs(const std::function<bool()>& work) {
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    t.ok = work();
    t.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// Used only for cleanup; clean ignores the returned success.
bool Run(const std::vector<std::string>& argv) {
    const auto result = platform::RunAndCapture(argv, kToolTimeoutMs, true);
    return result.started && result.exitCode == 0;
}

// Plugin-like content: Lua and XML text that packs about 4:1, and textures
// that barely pack.
std::string MakeContent(std::size_t size, std::uint32_t seed, bool text) {
    // The index (x >> 16) % 15 below relies on there being exactly 15 words.
    static const char* words[] = {"local ",         "function ",  "end\n",   "self.",   "frame:",
                                  "SetPoint",       "(\"TOP\", ", "return ", "if not ", " then\n",
                                  "<Frame name=\"", "\"/>\n",     "nil, ",   "true",    "0.5, "};
    std::string out;
    out.reserve(size + 16);
    // The seed is scrambled once, then each step is a linear congruential update, so the same seed
    // always yields the same content.
    std::uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        if (text) {
            out += words[(x >> 16) % 15];
            // About one word in eight, when the low three bits are zero, is followed by a number
            // from 0 to 999.
            if ((x & 7) == 0) {
                out += std::to_string(x % 1000);
            }
        } else {
            // Texture bytes take the state's top byte, which leaves them nearly incompressible.
            out.push_back(static_cast<char>(x >> 24));
        }
    }
    // The last word can overshoot, by at most 13 characters plus 3 digits, which the reserve of
    // size + 16 covers; resize trims to exactly size.
    out.resize(size);
    return out;
}

struct Tree {
    std::vector<std::string> names;  // relative, '/'
    std::uint64_t bytes = 0;
};

// Adds files until bytes reaches totalBytes, so the tree can exceed it by up to one file.
Tree MakeTree(const std::string& root, std::uint64_t totalBytes) {
    Tree tree;
    std::uint32_t i = 0;
    while (tree.bytes < totalBytes) {
        // 4 KiB .. 124 KiB, one texture in five.
        const std::size_t size = 4096 + (i * 7919u) % (120 * 1024);
        const bool texture = i % 5 == 0;
        // i = 0 yields "Plugin0/media/file0.tga". Files spread over 40 plugin folders, every third
        // lands in media/, and non-textures are .lua for even i and .xml for odd i.
        const std::string name = "Plugin" + std::to_string(i % 40) + "/" +
                                 (i % 3 == 0 ? "media/" : "") + "file" + std::to_string(i) +
                                 (texture ? ".tga" : (i % 2 == 0 ? ".lua" : ".xml"));
        const std::string path = platform::JoinPath(root, name);
        platform::CreateFolders(platform::ParentFolderOf(path));
        platform::WriteFileAtomically(path, MakeContent(size, i, !texture));
        tree.names.push_back(name);
        tree.bytes += size;
        ++i;
    }
    return tree;
}

// Keeps the minimum wall and cpu over all runs; the 1e30 start lets the first Add set them. ok
// turns false for good after any failed run.
struct Figure {
    const char* what;
    double wall = 1e30;
    double cpu = 1e30;
    bool ok = true;
    void Add(const Timing& t) {
        ok = ok && t.ok;
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // env is needed for `env -C`, which runs zip inside src so entries are stored relative to it;
    // rm does the cleanups.
    for (const char* tool : {"zip", "unzip", "bsdtar", "env", "rm"}) {
        if (!platform::FindInPath(tool)) {
            std::fprintf(stderr, "bench_zip needs %s\n", tool);
            return 2;
        }
    }
    const auto work = platform::MakeTempFolder("kaldra-bench-zip-");
    if (!work) {
        std::fprintf(stderr, "no temp folder\n");
        return 2;
    }
    const std::string src = platform::JoinPath(*work, "src");
    const std::string refZip = platform::JoinPath(*work, "ref.zip");
    const std::string ourZip = platform::JoinPath(*work, "ours.zip");
    const std::string out = platform::JoinPath(*work, "out");

    const Tree tree = MakeTree(src, mib * 1024 * 1024);
    std::printf("tree: %zu files, %.1f MiB in %s\n", tree.names.size(),
                static_cast<double>(tree.bytes) / (1024.0 * 1024.0), work->c_str());

    Figure zipTool{"zip -8 -q"}, addFile{"AddFile"};
    Figure unzipTool{"unzip -o -q"}, bsdtarTool{"bsdtar -xf"}, unpack{"UnpackArchiveInto"};
    auto clean = [&](const std::string& path) { Run({"rm", "-rf", path}); };

    for (int r = 0; r < runs; ++r) {
        // The reference archive is removed first so zip builds it afresh rather than updating the
        // previous run's archive.
        clean(refZip);
        zipTool.Add(RunTool({"env", "-C", src, "zip", "-8", "-q", "-r", refZip, "."}));
        clean(ourZip);
        addFile.Add(RunOurs([&] {
            ZipHandle w = CreateArchive(ourZip);
            bool ok = !w.IsEmpty();
            for (const auto& name : tree.names) {
                // The call comes before `&& ok`, so every file is still added after an earlier
                // failure.
                ok = AddFile(w, name, platform::JoinPath(src, name)) == ZipStatus::Ok && ok;
            }
            // CloseWriter runs even when an AddFile failed, so the writer is always finished.
            return CloseWriter(w) == ZipStatus::Ok && ok;
        }));

        // out is cleaned and recreated after unzip because bsdtar's -C needs an existing folder.
        // All three unpackers read the same refZip that zip built.
        unzipTool.Add(RunTool({"unzip", "-o", "-q", refZip, "-d", out}));
        clean(out);
        platform::CreateFolders(out);
        bsdtarTool.Add(RunTool({"bsdtar", "-xf", refZip, "-C", out}));
        clean(out);
        unpack.Add(RunOurs([&] { return UnpackArchiveInto(refZip, out).Complete(); }));
        clean(out);
    }

    // Sizes come from the last run's archives; a missing file counts as 0, and the size ratio is
    // guarded against that.
    const auto refSize = platform::FileSize(refZip).value_or(0);
    const auto ourSize = platform::FileSize(ourZip).value_or(0);
    std::printf("archives: zip -8 %.1f MiB, AddFile %.1f MiB (size ratio %.3f)\n",
                static_cast<double>(refSize) / 1048576.0, static_cast<double>(ourSize) / 1048576.0,
                refSize ? static_cast<double>(ourSize) / static_cast<double>(refSize) : 0.0);
    std::printf("best of %d runs (seconds):      wall       cpu\n", runs);
    for (const Figure* f : {&zipTool, &addFile, &unzipTool, &bsdtarTool, &unpack}) {
        std::printf("  %-26s %8.3f  %8.3f%s\n", f->what, f->wall, f->cpu,
                    f->ok ? "" : "  (FAILED)");
    }
    // Ours divided by theirs: below 1.0 means ours took less time.
    auto ratio = [](const char* what, const Figure& ours, const Figure& theirs) {
        std::printf("ratio %-36s wall %.3f  cpu %.3f\n", what, ours.wall / theirs.wall,
                    ours.cpu / theirs.cpu);
    };
    ratio("AddFile / zip -8 -q", addFile, zipTool);
    ratio("UnpackArchiveInto / unzip -o -q", unpack, unzipTool);
    ratio("UnpackArchiveInto / bsdtar -xf", unpack, bsdtarTool);
    clean(*work);
    const bool ok = zipTool.ok && addFile.ok && unzipTool.ok && bsdtarTool.ok && unpack.ok;
    // 1 when any run failed; 2 was already returned for a missing tool or temp folder.
    return ok ? 0 : 1;
}
