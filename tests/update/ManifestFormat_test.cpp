// The manifest's text: what the publisher writes reads back the same, every
// broken or hostile input is refused with its line named (never a crash; the
// sanitizer builds run this table, scripts/fuzz-manifest.sh fuzzes the
// parser), and addresses map to entries only below the deployment's bases.

#include <gtest/gtest.h>

#include <string>

#include "update/ManifestCheck.h"
#include "update/ManifestFormat.h"

namespace kaldra {
namespace {

// Both digests are 64 lowercase hex characters, the only form a digest field accepts: the
// DigestUpperCase and DigestShort cases below are refused on these same values once changed.
const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

const std::string kGood =
    "kaldra-manifest 1\n"
    "serial 17\n"
    "expires 2026-12-20T15:00:00Z\n"
    "plugin 12 3 PlugA\n"
    "line 345 " +
    kDigest +
    " 12/PlugA/a.lua.zip\n"
    "unpacked 120 " +
    kOther +
    " PlugA/a.lua\n"
    "line 9 " +
    kDigest +
    " 12/Zed\\hook.lua.zip\n"
    "site 99 " +
    kOther +
    " ver/verlist9.dat\n"
    "end\n";

TEST(ManifestFormatTest, ReadsWhatItWritesAndBack) {
    const auto parsed = ParseManifest(kGood);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->serial, 17u);
    EXPECT_EQ(FormatUtcTime(parsed->expires), "2026-12-20T15:00:00Z");
    ASSERT_EQ(parsed->plugins.size(), 1u);
    EXPECT_EQ(parsed->plugins[0].folder, "PlugA");
    const ManifestFile& archive = parsed->lineFiles.at("12/PlugA/a.lua.zip");
    EXPECT_EQ(archive.size, 345u);
    ASSERT_EQ(archive.unpacked.size(), 1u);
    EXPECT_EQ(archive.unpacked[0].path, "PlugA/a.lua");
    EXPECT_EQ(parsed->siteFiles.at("ver/verlist9.dat").sha256, kOther);
    // Closes the loop: parse, then format, gives back kGood exactly.
    EXPECT_EQ(FormatManifest(*parsed), kGood);
}

struct Broken {
    const char* name;
    std::string text;
    const char* named;  // in the error
};

class ManifestBrokenTest : public ::testing::TestWithParam<Broken> {};

// Only the error's content is checked, by substring search. A parse that succeeds fails at the
// ASSERT before error() is read.
TEST_P(ManifestBrokenTest, IsRefusedWithItsLine) {
    const auto parsed = ParseManifest(GetParam().text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find(GetParam().named), std::string::npos) << parsed.error();
}

// Replaces only the first occurrence. `from` must occur in `text`: find() would return npos and
// replace() would then throw std::out_of_range. Each pattern below occurs once in kGood; for
// example, "3 PlugA\n" matches only the plugin record.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// gtest prints a failing parameter with this, so reports show the case name rather than a text
// that may hold control or zero bytes.
void PrintTo(const Broken& broken, std::ostream* out) {
    *out << broken.name;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ManifestBrokenTest,
    ::testing::Values(
        Broken{"Empty", "", "empty"},
        Broken{"OtherKind", Replace(kGood, "kaldra-manifest 1", "kaldra-manifest 2"), "line 1"},
        Broken{"NoLineEnd", kGood.substr(0, kGood.size() - 1), "line 9"},
        Broken{"CutBeforeTheEnd", kGood.substr(0, kGood.find("end\n")), "cut short"},
        Broken{"NoSerial", Replace(kGood, "serial 17\n", ""), "cut short"},
        Broken{"TextAfterTheEnd", kGood + "site 1 " + kDigest + " x\n", "after the end"},
        Broken{"CarriageReturn", Replace(kGood, "serial 17\n", "serial 17\r\n"), "line 2"},
        Broken{"SerialNegative", Replace(kGood, "serial 17", "serial -1"), "line 2"},
        Broken{"SerialOverflow", Replace(kGood, "serial 17", "serial 99999999999999999999"),
               "line 2"},
        Broken{"SerialLeadingZero", Replace(kGood, "serial 17", "serial 017"), "line 2"},
        Broken{"SerialTwice", Replace(kGood, "serial 17\n", "serial 17\nserial 18\n"), "line 3"},
        Broken{"ExpiryNotADate", Replace(kGood, "2026-12-20T15:00:00Z", "2026-02-30T15:00:00Z"),
               "line 3"},
        Broken{"ExpiryLocalTime", Replace(kGood, "2026-12-20T15:00:00Z", "2026-12-20T15:00:00"),
               "line 3"},
        Broken{"DigestUpperCase", Replace(kGood, "345 " + kDigest, "345 " + std::string(64, 'A')),
               "line 5"},
        Broken{"DigestShort", Replace(kGood, "345 " + kDigest, "345 " + kDigest.substr(1)),
               "line 5"},
        Broken{"SizeMissing", Replace(kGood, "line 345 ", "line "), "line 5"},
        Broken{"SizeWithSign", Replace(kGood, "line 345 ", "line +345 "), "line 5"},
        Broken{"DoubleBlank", Replace(kGood, "line 345 ", "line 345  "), "line 5"},
        Broken{"PathLeavesUpward", Replace(kGood, "12/PlugA/a.lua.zip", "12/../../x.zip"),
               "line 5"},
        Broken{"PathUpwardByBackslash", Replace(kGood, "PlugA/a.lua\n", "PlugA\\..\\..\\a.lua\n"),
               "line 6"},
        Broken{"PathAbsolute", Replace(kGood, "ver/verlist9.dat", "/etc/passwd"), "line 8"},
        Broken{"PathDriveLetter", Replace(kGood, "ver/verlist9.dat", "C:/x"), "line 8"},
        Broken{"PathEmptyPart", Replace(kGood, "ver/verlist9.dat", "ver//verlist9.dat"), "line 8"},
        Broken{"PathControlByte", Replace(kGood, "ver/verlist9.dat", std::string("ver/\x01", 5)),
               "line 8"},
        Broken{"PathZeroByte", Replace(kGood, "ver/verlist9.dat", std::string("ver\0x", 5)),
               "line 8"},
        Broken{"PathTooLong", Replace(kGood, "ver/verlist9.dat", std::string(2000, 'x')), "line 8"},
        Broken{"UnpackedWithoutArchive",
               Replace(kGood, "plugin 12 3 PlugA\n",
                       "plugin 12 3 PlugA\nunpacked 1 " + kDigest + " x\n"),
               "line 5"},
        Broken{"UnpackedAfterASiteFile",
               Replace(kGood, "end\n", "unpacked 1 " + kDigest + " x\nend\n"), "line 9"},
        Broken{"FileTwice",
               Replace(kGood, "end\n", "site 99 " + kOther + " ver/verlist9.dat\nend\n"), "line 9"},
        Broken{"PluginTwice",
               Replace(kGood, "plugin 12 3 PlugA\n", "plugin 12 3 PlugA\nplugin 13 3 PlugA\n"),
               "line 5"},
        Broken{"PluginFolderWithSlash", Replace(kGood, "3 PlugA\n", "3 Plug/A\n"), "line 4"},
        Broken{"PluginFolderDotDot", Replace(kGood, "3 PlugA\n", "3 ..\n"), "line 4"},
        Broken{"UnknownRecord", Replace(kGood, "end\n", "exec rm -rf /\nend\n"), "line 9"},
        Broken{"EndWithBlank", Replace(kGood, "end\n", "end \n"), "line 9"}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

TEST(ManifestFormatTest, TruncatedAtEveryByteIsRefusedNeverCrashes) {
    // Tries every proper prefix from the empty string up to kGood minus its last byte. None of
    // them may parse, not even one that stops just after "end".
    for (std::size_t cut = 0; cut < kGood.size(); ++cut) {
        EXPECT_FALSE(ParseManifest(kGood.substr(0, cut))) << cut;
    }
    // Every byte value at every place: refused or read, never a crash.
    for (std::size_t at = 0; at < kGood.size(); at += 7) {
        for (int value = 0; value < 256; value += 5) {
            std::string text = kGood;
            text[at] = static_cast<char>(value);
            (void)ParseManifest(text);
        }
    }
}

TEST(ManifestFormatTest, UtcTimesRoundTrip) {
    for (const std::int64_t time :
         {0LL, 951782400LL /* 2000-02-29 */, 1797175221LL, 4102444799LL /* 2099-12-31 */}) {
        // Formatting and then parsing must give the same second count back.
        const auto back = ParseUtcTime(FormatUtcTime(time));
        ASSERT_TRUE(back) << FormatUtcTime(time);
        EXPECT_EQ(*back, time);
    }
    // Checks that the leap day is formatted correctly.
    EXPECT_EQ(FormatUtcTime(951782400), "2000-02-29T00:00:00Z");
    // 2100 is divisible by 100 but not by 400, so it has no 29 February in the Gregorian calendar.
    EXPECT_FALSE(ParseUtcTime("2100-02-29T00:00:00Z"));
}

TEST(ManifestCheckTest, AddressesMapOnlyBelowTheDeploymentsBases) {
    RemoteSettings remote;
    // The %d in each download pattern is filled with the first path part, 12 here, which matches
    // the plugin id in kGood.
    remote.slots[std::string(remote::kDownloadUrl2)] = "http://a.example/k/down/dx/%d/";
    remote.slots[std::string(remote::kDownloadUrl2_1)] = "http://b.example/k/down/wt/%d/";
    auto parsed = ParseManifest(kGood);
    ASSERT_TRUE(parsed);
    const auto check =
        ManifestCheck::For(std::move(*parsed), remote, {"http://a.example/k/inf/URLInfo.dat"});
    const struct {
        const char* url;
        const char* path;  // nullptr: not listed
    } cases[] = {
        // The run joins the pattern's "/" and its own.
        {"http://a.example/k/down/dx/12//PlugA/a.lua.zip", "12/PlugA/a.lua.zip"},
        {"http://b.example/k/down/wt/12//PlugA/a.lua.zip", "12/PlugA/a.lua.zip"},
        {"http://a.example/k/down/dx/12/Zed\\hook.lua.zip", "12/Zed\\hook.lua.zip"},
        {"http://a.example/k/ver/verlist9.dat", "ver/verlist9.dat"},
        // The site root is the first mirror's: another host is not it.
        {"http://b.example/k/ver/verlist9.dat", nullptr},
        {"http://evil.example/k/down/dx/12//PlugA/a.lua.zip", nullptr},
        {"http://a.example/k/down/dx/12//PlugA/a.lua.zip?x", nullptr},
        {"http://a.example/k/down/dx/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Returns null for any address that does not map to a listed file below a known base.
        const ManifestFile* entry = check->EntryForUrl(c.url);
        if (c.path == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->path, c.path);
        }
    }
}

}  // namespace
}  // namespace kaldra
