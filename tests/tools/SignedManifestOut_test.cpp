// The publisher's signed manifest: written beside the remote settings with a
// signature the client accepts, a serial that grows with every publish (and
// never falls back when the publisher's state is lost), the lifetime as the
// command line gives it.

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "publish/Publisher.h"
#include "publish/SignedManifestOut.h"
#include "support/DirectoryUtils.h"
#include "support/SignatureCheck.h"
#include "support/TempDir.h"
#include "support/ZipTestKit.h"
#include "update/ManifestFormat.h"

namespace kaldra::publish {
namespace {

class SignedManifestOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Plugin PlugA has Id 2 and Version 7, which is why the checks below look for files under
        // "2/PlugA/" and a listed version of 7.
        m_dir.WriteFile("src/manifest.ini",
                        "[Publish]\nBaseUrl=http://127.0.0.1:1\n\n"
                        "[Plugin PlugA]\nName=甲\nDefault=1\nId=2\nVersion=7\n");
        // The skin file holds three bytes, which is the size the test later expects for the
        // unpacked entry of its archive.
        test::WriteTree(m_dir / "src",
                        {{"plugins/PlugA/a.lua", "-- a\n"}, {"plugins/PlugA/skin/f.tga", "tga"}});
    }
    PublishReport Publish(std::int64_t now) {
        PublishOptions options;
        options.manifestPath = m_dir / "src/manifest.ini";
        options.outFolder = m_dir / "tree";
        options.keyFile = m_dir / "keys/publish.key";
        options.manifestKeyFile = m_dir / "keys/manifest.key";
        // The expiry is the publish time plus this lifetime, so Publish(1000) must give an expiry
        // of 1000 + 3600 = 4600.
        options.manifestLifetimeSeconds = 3600;
        options.now = now;
        PublishReport report;
        std::string error;
        EXPECT_TRUE(kaldra::publish::Publish(options, report, error)) << error;
        return report;
    }
    SignedManifest Read() {
        // Parses the manifest as it is served in the tree. On a parse error the error is reported
        // and an empty SignedManifest is returned, so the checks that follow fail instead of
        // reading a missing value.
        const auto parsed = ParseManifest(m_dir.ReadFile("tree/kaldra-morvikcj/inf/manifest.dat"));
        EXPECT_TRUE(parsed) << parsed.error();
        return parsed ? *parsed : SignedManifest{};
    }
    test::TempDir m_dir;
};

TEST_F(SignedManifestOutTest, ListsEveryServedFileOnceAndSignsIt) {
    const PublishReport report = Publish(1000);
    // The detached signature covers these exact bytes, so the raw text is verified before anything
    // parses it.
    const std::string text = m_dir.ReadFile("tree/kaldra-morvikcj/inf/manifest.dat");
    EXPECT_EQ(VerifyDetachedSignature(text, m_dir.ReadFile("tree/kaldra-morvikcj/inf/manifest.sig"),
                                      report.manifestPublicKeyHex),
              SignatureStatus::Valid);
    const SignedManifest manifest = Read();
    EXPECT_EQ(manifest.expires, 1000 + 3600);
    ASSERT_EQ(manifest.plugins.size(), 1u);
    EXPECT_EQ(manifest.plugins[0].version, 7);
    // Both lines' copies once, by their name below a line's base.
    const ManifestFile& archive = manifest.lineFiles.at("2/PlugA/skin/f.tga.zip");
    ASSERT_EQ(archive.unpacked.size(), 1u);
    EXPECT_EQ(archive.unpacked[0].path, "PlugA/skin/f.tga");
    EXPECT_EQ(archive.unpacked[0].size, 3u);
    EXPECT_TRUE(manifest.lineFiles.count("2/PlugA/PlugA.txt"));
    EXPECT_TRUE(manifest.siteFiles.count("ver/verlist9.dat"));
    EXPECT_TRUE(manifest.siteFiles.count("inf/URLInfo.dat"));
    // The manifest is not among the files it lists, and no site file lies under "down/", where the
    // line archives are served.
    EXPECT_FALSE(manifest.siteFiles.count("inf/manifest.dat"));
    for (const auto& [path, file] : manifest.siteFiles) {
        // rfind with start position 0 can only match at the front, so this checks whether the path
        // begins with "down/".
        EXPECT_NE(path.rfind("down/", 0), 0u) << path;
    }
}

TEST_F(SignedManifestOutTest, SerialGrowsEvenWhenThePublishersStateIsLost) {
    const std::uint64_t first = Publish(1000).manifestSerial;
    // With no earlier state, the serial equals the publish time, which is 1000 here.
    EXPECT_EQ(first, 1000u);  // the clock is the floor
    // The clock is the same as before, so the serial has to rise above 1000 without help from the
    // time.
    const std::uint64_t second = Publish(1000).manifestSerial;
    EXPECT_GT(second, first);
    // Once the publisher's state folder is gone, the third publish can learn the last serial only
    // from the manifest already served in the tree.
    ASSERT_TRUE(DeleteTree(m_dir / "tree/.publish"));
    const std::uint64_t third = Publish(1000).manifestSerial;
    EXPECT_GT(third, second);  // read back from the served manifest
    EXPECT_EQ(Read().serial, third);
}

TEST(ParseLifetimeTest, DaysHoursMinutesOrNothing) {
    // "7" with no unit counts as days. Zero, negative, empty, unit-only, unknown-unit, fractional
    // and too-large inputs all give nullopt.
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"7d", 7 * 86400},    {"7", 7 * 86400},       {"36h", 36 * 3600},       {"90m", 90 * 60},
        {"0d", std::nullopt}, {"-1d", std::nullopt},  {"", std::nullopt},       {"d", std::nullopt},
        {"7w", std::nullopt}, {"1.5d", std::nullopt}, {"99999d", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLifetime(c.text), c.seconds) << c.text;
    }
}

}  // namespace
}  // namespace kaldra::publish
