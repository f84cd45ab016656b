/*
 * Checks how a plugin's file-list line, given as GBK bytes, and the plugin folder become an item
 * target: two download addresses, a destination under the interface folder, an unpack folder and
 * the folders to create first, or a refusal. The other tests cover the pieces the target is built
 * from: the plugin folder check, the line's form and stem, and the display name taken from the
 * catalogue.
 */
#include "update/DownloadItems.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"

namespace kaldra {
namespace {

const std::string kIf = "/game/interface";
// Two server bases; each address is the base followed by the line's relative path, so the two
// expected URLs differ only in this prefix.
constexpr const char* kFirst = "http://a/dx/7/";
constexpr const char* kSecond = "http://b/wt/7/";

// One case per line; for refused cases every field after valid stays empty, as only valid is
// compared for them.
struct TargetCase {
    const char* name;
    std::string line;  // GBK
    std::string folder;
    bool valid;
    std::string firstUrl;
    std::string secondUrl;
    std::string destination;
    std::string unpackFolder;
    std::vector<std::string> foldersToCreate;
};

// "乗" is 0x81 0x5C in GBK: its trail byte is a backslash.
const std::string kTrail = platform::Utf8ToGbk("乗");

// Destinations drop the last extension of the line, archive or not: "b.txt.zip" lands as
// Plug/b.txt and "readme.txt" as Plug/readme. foldersToCreate lists each folder below the plugin
// folder on the way to the file, outermost first, so "\skin\sub\frame.tga.zip" needs Plug/skin
// then Plug/skin/sub, while a file directly in Plug needs none.
const TargetCase kTargetCases[] = {
    {"below plugin",
     "\\a.lua.zip",
     "Plug",
     true,
     "http://a/dx/7/Plug/a.lua.zip",
     "http://b/wt/7/Plug/a.lua.zip",
     kIf + "/Plug/a.lua",
     kIf + "/Plug",
     {}},
    {"in plugin",
     "b.txt.zip",
     "Plug",
     true,
     "http://a/dx/7/Plug/b.txt.zip",
     "http://b/wt/7/Plug/b.txt.zip",
     kIf + "/Plug/b.txt",
     kIf + "/Plug",
     {}},
    {"outside plugin keeps its backslashes",
     "..\\Common\\x.dll.zip",
     "Plug",
     true,
     "http://a/dx/7/Common\\x.dll.zip",
     "http://b/wt/7/Common\\x.dll.zip",
     kIf + "/Common/x.dll",
     kIf,
     {}},
    {"deep below plugin",
     "\\skin\\sub\\frame.tga.zip",
     "Plug",
     true,
     "http://a/dx/7/Plug/skin/sub/frame.tga.zip",
     "http://b/wt/7/Plug/skin/sub/frame.tga.zip",
     kIf + "/Plug/skin/sub/frame.tga",
     kIf + "/Plug/skin/sub",
     {kIf + "/Plug/skin", kIf + "/Plug/skin/sub"}},
    {"plain file, not an archive",
     "readme.txt",
     "Plug",
     true,
     "http://a/dx/7/Plug/readme.txt",
     "http://b/wt/7/Plug/readme.txt",
     kIf + "/Plug/readme",
     kIf + "/Plug",
     {}},
    {"trail byte 0x5C is no separator",
     "\\" + kTrail + "\\a.lua.zip",
     "Plug",
     true,
     "http://a/dx/7/Plug/" + kTrail + "/a.lua.zip",
     "http://b/wt/7/Plug/" + kTrail + "/a.lua.zip",
     kIf + "/Plug/乗/a.lua",
     kIf + "/Plug/乗",
     {kIf + "/Plug/乗"}},
    {"forward slashes stay inside interface",
     "../Common/x.zip",
     "Plug",
     true,
     "http://a/dx/7/Plug/../Common/x.zip",
     "http://b/wt/7/Plug/../Common/x.zip",
     kIf + "/Common/x",
     kIf + "/Plug",
     {}},
    // Refused: nothing is fetched or written for these.
    {"climbs out of interface", "..\\..\\x.dll.zip", "Plug", false, "", "", "", "", {}},
    {"climbs out with slashes", "a/../../../x.zip", "Plug", false, "", "", "", "", {}},
    {"below plugin climbing out", "\\..\\..\\..\\x.zip", "Plug", false, "", "", "", "", {}},
    {"no extension, no stored name", "readme", "Plug", false, "", "", "", "", {}},
    {"empty line", "", "Plug", false, "", "", "", "", {}},
    {"names the plugin folder itself", "\\.zip", "Plug", false, "", "", "", "", {}},
    {"folder that is no plain name", "a.lua.zip", "..", false, "", "", "", "", {}},
    {"folder with a separator", "a.lua.zip", "x/y", false, "", "", "", "", {}},
    // The run's folder check and the target's were two; the run's refused a
    // zero byte, which would cut the path short. One check now, with it.
    {"folder with a zero byte", "a.lua.zip", std::string("Plug\0x", 6), false, "", "", "", "", {}},
    {"below a folder with a zero byte",
     "\\s\\a.zip",
     std::string("P\0", 2),
     false,
     "",
     "",
     "",
     "",
     {}},
    {"not GBK", "\\\xff\xff.zip", "Plug", false, "", "", "", "", {}},
    // Names Windows reads as a device, a stream or a drive, or shortens.
    {"device name", "\\nul.lua.zip", "Plug", false, "", "", "", "", {}},
    {"device folder", "\\com1\\a.lua.zip", "Plug", false, "", "", "", "", {}},
    {"device outside plugin", "..\\Common\\CON.zip", "Plug", false, "", "", "", "", {}},
    {"alternate data stream", "\\a.lua:evil.zip", "Plug", false, "", "", "", "", {}},
    {"drive-relative", "C:x.lua.zip", "Plug", false, "", "", "", "", {}},
    {"trailing dot", "\\dir.\\a.lua.zip", "Plug", false, "", "", "", "", {}},
    {"trailing blank", "\\dir \\a.lua.zip", "Plug", false, "", "", "", "", {}},
    {"device as plugin folder", "a.lua.zip", "AUX", false, "", "", "", "", {}},
};

// SCOPED_TRACE names the failing case; a wrong valid flag stops the test through ASSERT_EQ, since
// the other fields mean nothing then.
TEST(DownloadItemsTest, AddressesDestinationsAndUnpackFolders) {
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.name);
        const ItemTarget t = ResolveItemTarget(c.line, c.folder, kFirst, kSecond, kIf);
        ASSERT_EQ(t.valid, c.valid);
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(t.firstUrl, c.firstUrl);
        EXPECT_EQ(t.secondUrl, c.secondUrl);
        EXPECT_EQ(t.destination, c.destination);
        EXPECT_EQ(t.unpackFolder, c.unpackFolder);
        EXPECT_EQ(t.foldersToCreate, c.foldersToCreate);
    }
}

// A plain name comes back as its UTF-8 spelling, as the GBK input of the second check shows;
// empty, dot names, either separator, a zero byte or bytes that are not GBK give nullopt.
TEST(DownloadItemsTest, PluginFolderIsOnePlainName) {
    EXPECT_EQ(PluginFolderName("Plug"), "Plug");
    EXPECT_EQ(PluginFolderName(platform::Utf8ToGbk("背包")), "背包");
    for (const std::string& folder :
         {std::string(), std::string("."), std::string(".."), std::string("a\\b"),
          std::string("a/b"), std::string("a\0b", 3), std::string("\xff\xff")}) {
        EXPECT_EQ(PluginFolderName(folder), std::nullopt) << folder;
    }
}

// A line opening with "..\" or "\..\" reaches outside the plugin folder, one opening with a single
// backslash goes below it, anything else stays in it; "../" is not such an opening, which is why
// "../Common/x.zip" above is an in-plugin line.
TEST(DownloadItemsTest, LineForms) {
    EXPECT_EQ(FormOfLine("..\\Common\\x.zip"), LineForm::OutsidePlugin);
    EXPECT_EQ(FormOfLine("\\..\\x.zip"), LineForm::OutsidePlugin);
    EXPECT_EQ(FormOfLine("\\skin\\x.zip"), LineForm::BelowPlugin);
    EXPECT_EQ(FormOfLine("x.zip"), LineForm::InPlugin);
    // ".." before a trail byte 0x5C is not "..\".
    EXPECT_EQ(FormOfLine(".." + kTrail + ".zip"), LineForm::InPlugin);
    // The stem drops the last extension; a line without a dot has an empty stem, which is why
    // "readme" is refused above.
    EXPECT_EQ(StemOfLine("a.tga.zip"), "a.tga");
    EXPECT_EQ(StemOfLine("a"), "");
}

// The name comes from the first record whose folder matches, so "Second" is never used; Main,
// whose record has no name, gets a fixed GBK name, and a folder not in the catalogue gets an empty
// one.
TEST(DownloadItemsTest, DisplayNameFromTheFirstCatalogueRecord) {
    const std::vector<PluginInfo> catalogue = {
        {"Bags", "", "BagPlug", "", 0},
        {"", "", "Main", "", 0},
        {"Second", "", "BagPlug", "", 0},
    };
    EXPECT_EQ(DisplayNameFor(catalogue, "BagPlug"), "Bags");
    EXPECT_EQ(DisplayNameFor(catalogue, "Main"), platform::Utf8ToGbk("主界面插件"));
    EXPECT_EQ(DisplayNameFor(catalogue, "Unlisted"), "");
}

}  // namespace
}  // namespace kaldra
