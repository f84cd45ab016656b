// The engine against real nginx: ranges, 416, Last-Modified, redirects.

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Keeps every progress report in arrival order, so a test can check both the first report and the
// last one.
struct RecordingSink : ProgressSink {
    std::vector<DownloadProgress> records;
    void OnDownloadProgress(const DownloadProgress& progress) override {
        records.push_back(progress);
    }
};

// Builds deterministic bytes from the low 8 bits of each mt19937 output, so one seed always gives
// the same content. The fixture uses seed 4 and the republished file uses seed 5, so the two
// contents differ.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) {
        c = static_cast<char>(gen() & 0xff);
    }
    return out;
}

// Each test gets a fresh temporary tree with the same 300000 bytes served under /Files/ and
// /norange/. The download target is got/Target.BIN and its partial file is that path plus ".down".
class EngineNginx : public ::testing::Test {
protected:
    void SetUp() override {
        source = RandomBytes(300000, 4);
        dir.WriteFile("www/Files/Target.BIN", source);
        dir.WriteFile("www/norange/Target.BIN", source);
        target = dir / "got/Target.BIN";
        partial = target + ".down";
        platform::CreateFolders(dir / "got");
        engine.SetPieceDelayMs(0);
    }

    test::TempDir dir;
    std::string source;
    std::string target;
    std::string partial;
    CHttpDownloader engine;
};

// In nginx, max_ranges 0 ignores Range and answers 200 with the whole file, and etag off leaves
// If-Range only the date to compare. The two /moved/ locations send a 302 to the same file: one
// with a full Location URL, the other, with absolute_redirect off, with only a path.
const char* const kExtraConfig =
    "location /norange/ { max_ranges 0; }\n"
    "location /noetag/ { etag off; }\n"
    "location = /moved/absolute { return 302 /Files/Target.BIN; }\n"
    "location = /moved/root { absolute_redirect off; return 302 /Files/Target.BIN; }\n";

TEST_F(EngineNginx, FullDownloadIsIdenticalAndCarriesTheServerTime) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    RecordingSink sink;
    engine.SetNotify(&sink);
    ASSERT_EQ(engine.Download(nginx.Url("/Files/Target.BIN"), target, false), kDownloadDone);
    EXPECT_EQ(platform::ReadWholeFile(target), source);
    EXPECT_FALSE(platform::PathExists(partial));
    ASSERT_FALSE(sink.records.empty());
    // The last report must show the whole 300000 bytes done out of 300000.
    EXPECT_EQ(sink.records.back().doneSize, 300000);
    EXPECT_EQ(sink.records.back().totalSize, 300000);
    EXPECT_EQ(sink.records.back().fileName, "Target.BIN");

    // nginx sends the source's time in GMT; the engine takes those fields as
    // local time and stamps the file with it.
    const auto sourceTime = platform::FileModTime(dir / "www/Files/Target.BIN");
    ASSERT_TRUE(sourceTime);
    // The engine stamps the target with the same value that LastModified() reports.
    EXPECT_EQ(platform::FileModTime(target), engine.LastModified());
    const std::time_t gmtSource = static_cast<std::time_t>(*sourceTime);
    const std::time_t stamped = static_cast<std::time_t>(engine.LastModified());
    std::tm gmt{};
    std::tm local{};
    gmtime_r(&gmtSource, &gmt);
    localtime_r(&stamped, &local);
    // Reading the stamped time as local time must give the source's GMT fields, so the stamp is
    // shifted by the local offset rather than kept as the same instant.
    EXPECT_EQ(local.tm_year, gmt.tm_year);
    EXPECT_EQ(local.tm_mon, gmt.tm_mon);
    EXPECT_EQ(local.tm_mday, gmt.tm_mday);
    EXPECT_EQ(local.tm_hour, gmt.tm_hour);
    EXPECT_EQ(local.tm_min, gmt.tm_min);
    EXPECT_EQ(local.tm_sec, gmt.tm_sec);
}

TEST_F(EngineNginx, ResumesFromAPartialFile) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // The partial holds the true first 5000 bytes, so the engine resumes from there.
    dir.WriteFile("got/Target.BIN.down", source.substr(0, 5000));
    RecordingSink sink;
    engine.SetNotify(&sink);
    ASSERT_EQ(engine.Download(nginx.Url("/Files/Target.BIN"), target, false), kDownloadDone);
    EXPECT_TRUE(engine.Resuming());
    // Only the rest travels: 300000 - 5000 = 295000 bytes, while TotalSize still counts the whole
    // file.
    EXPECT_EQ(engine.ContentLength(), 295000u);
    EXPECT_EQ(engine.TotalSize(), 300000u);
    EXPECT_EQ(platform::ReadWholeFile(target), source);
    ASSERT_FALSE(sink.records.empty());
    // The first report already counts the 5000 resumed bytes as done.
    EXPECT_EQ(sink.records.front().doneSize, 5000);
    EXPECT_EQ(sink.records.front().totalSize, 300000);
}

// A partial file at or past the server's size (the file shrank, or a whole
// partial was never placed) gets 416: that attempt fails, and the partial goes
// so the next one downloads afresh instead of failing for ever.
TEST_F(EngineNginx, RangeAtOrPastTheEndFailsOnceThenDownloadsAfresh) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // With extra 0 the partial is exactly 300000 bytes and the range starts at the end; with extra
    // 10 it starts 10 bytes past the end. Both ranges get 416.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{10}}) {
        SCOPED_TRACE(extra);
        platform::DeleteFileAt(target);
        dir.WriteFile("got/Target.BIN.down", source + std::string(extra, 'z'));
        // The failed attempt leaves neither a partial nor a target behind.
        EXPECT_EQ(engine.Download(nginx.Url("/Files/Target.BIN"), target, false), kDownloadRefused);
        EXPECT_NE(engine.HeaderText().find(" 416 "), std::string::npos);
        EXPECT_FALSE(platform::PathExists(partial));
        EXPECT_FALSE(platform::PathExists(target));
        // With the partial gone, the second attempt fetches the whole file.
        EXPECT_EQ(engine.Download(nginx.Url("/Files/Target.BIN"), target, false), kDownloadDone);
        EXPECT_EQ(platform::ReadWholeFile(target), source);
    }
}

TEST_F(EngineNginx, WholeAnswerToARangeRequestRewritesFromTheStart) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // The partial's 'w' bytes do not match the source, so the final file equals the source only if
    // a 200 answer makes the engine rewrite from offset 0 rather than append.
    dir.WriteFile("got/Target.BIN.down", std::string(5000, 'w'));
    ASSERT_EQ(engine.Download(nginx.Url("/norange/Target.BIN"), target, false), kDownloadDone);
    EXPECT_FALSE(engine.Resuming());
    // rfind at position 0 checks that the header begins with the 200 status line.
    EXPECT_EQ(engine.HeaderText().rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_EQ(platform::ReadWholeFile(target), source);
}

TEST_F(EngineNginx, AlreadyCurrentAndForced) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    const std::string url = nginx.Url("/Files/Target.BIN");
    ASSERT_EQ(engine.Download(url, target, false), kDownloadDone);
    const auto stamp = platform::FileModTime(target);
    ASSERT_TRUE(stamp);

    // Same size and time: nothing is fetched, so the local change survives.
    std::string changed = source;
    // XOR with 0x55 changes one byte but keeps the size. Restoring the old time then leaves size
    // and time both equal to the server's.
    changed[100] = static_cast<char>(changed[100] ^ 0x55);
    ASSERT_TRUE(platform::WriteFileAtomically(target, changed));
    ASSERT_TRUE(platform::SetFileModTime(target, *stamp));
    // The engine judges the file current from size and time alone and fetches nothing.
    EXPECT_EQ(engine.Download(url, target, false), kDownloadCurrent);
    EXPECT_EQ(platform::ReadWholeFile(target), changed);

    // Forced: never 1, and a partial file lying around is not resumed.
    dir.WriteFile("got/Target.BIN.down", std::string(5000, 'j'));
    // The 'j' partial is ignored and the whole file is written.
    EXPECT_EQ(engine.Download(url, target, true), kDownloadDone);
    EXPECT_FALSE(engine.Resuming());
    EXPECT_EQ(platform::ReadWholeFile(target), source);
    // A forced download runs again even though the target is current.
    EXPECT_EQ(engine.Download(url, target, true), kDownloadDone);
}

TEST_F(EngineNginx, FollowsRedirectsKeepingLetterCase) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // Both redirect styles must lead to the same file and path.
    for (const char* path : {"/moved/absolute", "/moved/root"}) {
        SCOPED_TRACE(path);
        platform::DeleteFileAt(target);
        ASSERT_EQ(engine.Download(nginx.Url(path), target, true), kDownloadDone);
        // Path() reports the redirect's target path, with "/Files" keeping its capital letter.
        EXPECT_EQ(engine.Path(), "/Files/Target.BIN");
        EXPECT_EQ(platform::ReadWholeFile(target), source);
    }
}

TEST_F(EngineNginx, QueryRemoteFileMatchesTheDownload) {
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    std::uint64_t size = 0;
    std::int64_t time = 0;
    // QueryRemoteFile fills size and time without downloading. The time must match the stamp that
    // a later download puts on the file.
    ASSERT_TRUE(engine.QueryRemoteFile(nginx.Url("/Files/Target.BIN"), size, time));
    EXPECT_EQ(size, 300000u);
    ASSERT_EQ(engine.Download(nginx.Url("/Files/Target.BIN"), target, false), kDownloadDone);
    EXPECT_EQ(platform::FileModTime(target), time);
    // A path the server does not have makes the query return false.
    EXPECT_FALSE(engine.QueryRemoteFile(nginx.Url("/Files/none"), size, time));
}

// Stops the engine once this many bytes are in the partial file.
struct StopAt : ProgressSink {
    StopAt(CHttpDownloader& e, std::int64_t at) : engine(e), bytes(at) {}
    void OnDownloadProgress(const DownloadProgress& progress) override {
        // Every report at or past the threshold calls Stop again until the engine stops.
        if (progress.doneSize >= bytes) {
            engine.Stop();
        }
    }
    CHttpDownloader& engine;
    std::int64_t bytes;
};

// nginx honours If-Range with the ETag, or with the date when it sends no
// ETag: an unchanged file resumes with 206, a republished one comes whole.
TEST_F(EngineNginx, IfRangeResumesTheSameFileAndRestartsAChangedOne) {
    // The /noetag/ copy must exist before nginx starts, so it is written here rather than in
    // SetUp.
    dir.WriteFile("www/noetag/Target.BIN", source);
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    for (const char* folder : {"Files", "noetag"}) {
        SCOPED_TRACE(folder);
        const std::string served = dir / ("www/" + std::string(folder) + "/Target.BIN");
        // Writing the original content back at the start of each pass makes every pass start from
        // the same served file.
        ASSERT_TRUE(platform::WriteFileAtomically(served, source));
        const std::string url = nginx.Url(std::string("/") + folder + "/Target.BIN");
        platform::DeleteFileAt(target);

        StopAt stop(engine, 50000);
        engine.SetNotify(&stop);
        ASSERT_EQ(engine.Download(url, target, false), kDownloadStopped);
        // The ".tag" file beside the partial keeps the validators for If-Range. Last-Modified is
        // always there; ETag appears only under /Files/, since /noetag/ has etag off.
        const auto tag = platform::ReadWholeFile(partial + ".tag");
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->find("ETag: ") != std::string::npos, std::string(folder) == "Files");
        EXPECT_NE(tag->find("Last-Modified: "), std::string::npos);
        engine.SetNotify(nullptr);

        // Unchanged: the rest comes as 206 and completes the same file.
        ASSERT_EQ(engine.Download(url, target, false), kDownloadDone);
        EXPECT_TRUE(engine.Resuming());
        EXPECT_EQ(platform::ReadWholeFile(target), source);
        // A completed download removes the ".tag" file.
        EXPECT_FALSE(platform::PathExists(partial + ".tag"));

        // Republished between two attempts: the whole new file, not a splice.
        platform::DeleteFileAt(target);
        engine.SetNotify(&stop);
        ASSERT_EQ(engine.Download(url, target, false), kDownloadStopped);
        engine.SetNotify(nullptr);
        // The new content has a different size and seed. Its time is also moved 100 seconds ahead,
        // because HTTP dates have one-second resolution and a rewrite within the same second could
        // otherwise keep the same Last-Modified.
        const std::string republished = RandomBytes(310000, 5);
        ASSERT_TRUE(platform::WriteFileAtomically(served, republished));
        ASSERT_TRUE(platform::SetFileModTime(served, *platform::FileModTime(served) + 100));
        ASSERT_EQ(engine.Download(url, target, false), kDownloadDone);
        EXPECT_FALSE(engine.Resuming());
        // nginx found that the If-Range value no longer matched, so it answered 200 with the whole
        // new file.
        EXPECT_EQ(engine.HeaderText().rfind("HTTP/1.1 200 ", 0), 0u);
        EXPECT_EQ(platform::ReadWholeFile(target), republished);
    }
    // A 206 for the /noetag/ file shows that the date alone was enough for nginx to resume.
    EXPECT_NE(nginx.AccessLog().find("/noetag/Target.BIN HTTP/1.1\" 206"), std::string::npos);
}

TEST_F(EngineNginx, OffsetsPastFourGibibytes) {
    // Sparse files: 5 GiB that take no disk. Only the last 1000 bytes are
    // real, and only they travel.
    const std::uint64_t size = 5ull * 1024 * 1024 * 1024;
    const std::string tail = RandomBytes(1000, 9);
    const std::string big = dir / "www/big.bin";
    {
        auto f = platform::File::Open(big, platform::File::Mode::Write);
        ASSERT_TRUE(f);
        // Seeking to 1000 bytes before the end and writing there leaves a hole before the tail and
        // makes the file exactly `size` bytes long.
        ASSERT_TRUE(f->Seek(size - tail.size()));
        ASSERT_TRUE(f->Write(tail.data(), tail.size()));
    }
    {
        auto f = platform::File::Open(partial, platform::File::Mode::Write);
        ASSERT_TRUE(f);
        // Truncating the partial to all but the last 1000 bytes makes the engine ask only for the
        // tail, at an offset above 4 GiB.
        ASSERT_TRUE(f->Truncate(size - tail.size()));
    }
    test::NginxServer nginx(dir / "www", kExtraConfig);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // Past the largest plugin file the engine accepts by default.
    DownloadLimits limits;
    // The limit is twice the file size, 10 GiB, so the limit does not refuse the file.
    limits.maxFileBytes = 2 * size;
    engine.SetLimits(limits);
    RecordingSink sink;
    engine.SetNotify(&sink);
    ASSERT_EQ(engine.Download(nginx.Url("/big.bin"), target, false), kDownloadDone);
    EXPECT_TRUE(engine.Resuming());
    EXPECT_EQ(engine.TotalSize(), size);
    EXPECT_EQ(platform::FileSize(target), size);
    ASSERT_FALSE(sink.records.empty());
    EXPECT_EQ(sink.records.back().totalSize, static_cast<std::int64_t>(size));
    EXPECT_EQ(sink.records.back().doneSize, static_cast<std::int64_t>(size));
    auto f = platform::File::Open(target, platform::File::Mode::Read);
    ASSERT_TRUE(f);
    std::string got(tail.size(), '\0');
    // Reading at the 64-bit offset checks that the tail landed in the right place, not just that
    // the size is right.
    ASSERT_TRUE(f->ReadAt(size - tail.size(), got.data(), got.size()));
    EXPECT_EQ(got, tail);
}

}  // namespace
}  // namespace kaldra
