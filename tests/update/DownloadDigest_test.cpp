// The digest a signed item takes while the engine writes it, against real
// nginx: fresh, resumed from a kept part (right or changed on disk), and
// started over (another version, ranges off). It must always be the digest
// of the bytes the finished file holds.

#include "update/DownloadDigest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/CHttpDownloader.h"
#include "net/PartialValidator.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) {
        c = static_cast<char>(gen() & 0xff);
    }
    return out;
}

struct DigestCase {
    const char* name;
    const char* folder;  // served folder: ranges on or off
    // What lies in "<target>.down" before the download ("" none), and the
    // version its side file names ("" none).
    std::string partial;
    const char* partialEtag;
    int status;  // the answer nginx gives the download
};

// Past the size from which the digest is taken on a helper thread.
const std::string kSource = RandomBytes(3000000, 9);

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

class DownloadDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DownloadDigestTest, IsTheDigestOfTheFinishedFile) {
    const DigestCase& c = GetParam();
    test::TempDir dir;
    dir.WriteFile("www/ranges/big.zip", kSource);
    dir.WriteFile("www/norange/big.zip", kSource);
    platform::CreateFolders(dir / "got");
    const std::string target = dir / "got/big.zip";
    if (!c.partial.empty()) {
        dir.WriteFile("got/big.zip.down", c.partial);
    }
    if (*c.partialEtag != '\0') {
        ASSERT_TRUE(SavePartialValidator(ValidatorPathFor(target + ".down"),
                                         PartialValidator{c.partialEtag, ""}));
    }
    test::NginxServer nginx(dir / "www", "location /norange/ { max_ranges 0; }\n");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();

    CHttpDownloader engine;
    engine.SetPieceDelayMs(0);
    DownloadDigest digest;
    engine.SetBodyTap(&digest);
    ASSERT_EQ(engine.Download(nginx.Url(std::string("/") + c.folder + "/big.zip"), target, false),
              kDownloadDone);
    EXPECT_EQ(engine.StatusCode(), c.status);

    const auto taken = digest.Of(target);
    const auto onDisk = Sha256File(target);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(taken->size, onDisk->size);
    EXPECT_EQ(taken->sha256, onDisk->sha256);
    // Only a changed kept part makes a file other than the served one; the
    // digest says so, and the manifest check refuses it.
    const bool keptChanged = std::string(c.name) == "KeptPartChangedOnDisk";
    EXPECT_EQ(taken->sha256 == Sha256Hex(kSource), !keptChanged);
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadDigestTest,
    ::testing::Values(
        DigestCase{"Fresh", "ranges", "", "", 200},
        DigestCase{"ResumesTheKeptPart", "ranges", kSource.substr(0, 1500001), "", 206},
        DigestCase{"KeptPartChangedOnDisk", "ranges", Flipped(kSource.substr(0, 1500001), 7), "",
                   206},
        DigestCase{"StartsOverForAnotherVersion", "ranges", RandomBytes(500000, 3), "\"other\"",
                   200},
        DigestCase{"StartsOverWhenRangesAreOff", "norange", RandomBytes(500000, 5), "", 200}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

// Within one item: a resume that continues the bytes this digest saw goes
// on without reading the file; any other start reads the kept part.
TEST(DownloadDigestUnit, ContinuesOnlyWhatItSawAndRefusesAFileOfAnotherSize) {
    test::TempDir dir;
    const std::string partial = dir.WriteFile("a.down", "abc");
    DownloadDigest digest;
    digest.Begin(partial, 0);
    digest.Written(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    dir.WriteFile("a.down", "abcdef");
    digest.Begin(partial, 3);  // continues: nothing is read
    digest.Written(reinterpret_cast<const std::uint8_t*>("def"), 3);
    ASSERT_TRUE(digest.Of(partial));
    EXPECT_EQ(digest.Of(partial)->sha256, Sha256Hex("abcdef"));

    dir.WriteFile("a.down", "XYZdef");
    digest.Begin(partial, 4);  // not where it stopped: the kept part is read
    digest.Written(reinterpret_cast<const std::uint8_t*>("gh"), 2);
    dir.WriteFile("a.down", "XYZdgh");
    ASSERT_TRUE(digest.Of(partial));
    EXPECT_EQ(digest.Of(partial)->sha256, Sha256Hex("XYZdgh"));

    dir.WriteFile("a.down", "XYZdghi");  // a byte it never saw
    EXPECT_FALSE(digest.Of(partial));
    digest.Begin(dir / "missing.down", 5);  // a kept part that cannot be read
    EXPECT_FALSE(digest.Of(partial));
}

}  // namespace
}  // namespace kaldra
