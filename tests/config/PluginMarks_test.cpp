/*
 * Checks how plugin check marks map onto the [UpdatePlug] section of GameSet.ini. LoadPluginMarks
 * returns one bool per catalogue record. It takes a stored non-zero or zero value when present,
 * and the record's default when the key is missing or -1. SavePluginMarks writes one key per
 * record. In these tests the catalogue's last record loads as false and is never written.
 */
#include "config/PluginMarks.h"

#include <gtest/gtest.h>

#include "config/LocalSettings.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Three named plugins and the main interface plugin, folder only, last, as
// the maker's catalogue lists them.
std::vector<PluginInfo> Catalogue() {
    // As the load and save tests show, the third field is the key used under [UpdatePlug] and the
    // fifth is the default mark. Base has no name or description, like the record IsListedPlugin
    // rejects below.
    return {{"A name", "1KB", "PlugA", "first", 1},
            {"B name", "2KB", "PlugB", "second", 0},
            {"C name", "3KB", "PlugC", "third", 1},
            {"", "", "Base", "", 1}};
}

struct LoadCase {
    const char* what;
    const char* stored;  // GameSet.ini text
    std::vector<bool> expected;
};

TEST(PluginMarks, LoadFollowsStoredValuesThenDefaultsAndNeverTheLastRecord) {
    const LoadCase cases[] = {
        {"no file: the catalogue defaults", nullptr, {true, false, true, false}},
        {"stored values win over defaults",
         "[UpdatePlug]\nPlugA=0\nPlugB=1\n",
         {false, true, true, false}},
        {"any non-zero value checks",
         "[UpdatePlug]\nPlugB=2\nPlugC=-5\n",
         {true, true, true, false}},
        {"-1 is the same as missing",
         "[UpdatePlug]\nPlugA=-1\nPlugB=-1\n",
         {true, false, true, false}},
        {"the last record is not loaded", "[UpdatePlug]\nBase=1\n", {true, false, true, false}},
        {"keys are case-insensitive", "[updateplug]\nplugc=0\n", {true, false, false, false}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        if (c.stored) {
            dir.WriteFile("GameSet.ini", c.stored);
        }
        // Base's default is 1, yet every expected vector ends in false, whatever the file stores
        // for Base.
        EXPECT_EQ(LoadPluginMarks(dir.Path(), Catalogue()), c.expected);
    }
}

TEST(PluginMarks, SaveWritesEveryRecordButTheLast) {
    test::TempDir dir;
    dir.WriteFile("GameSet.ini", "[UpdatePlug]\nBase=0\nOther=1\n");
    // Base is marked true in the input but keeps its stored 0. Other is not in the catalogue and
    // is kept untouched.
    SavePluginMarks(dir.Path(), Catalogue(), {false, true, true, true});
    const test::IniKeys expected = {{"UpdatePlug/Base", "0"},
                                    {"UpdatePlug/Other", "1"},
                                    {"UpdatePlug/PlugA", "0"},
                                    {"UpdatePlug/PlugB", "1"},
                                    {"UpdatePlug/PlugC", "1"}};
    EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini"), expected);
}

TEST(PluginMarks, AnEmptyCatalogueNeitherLoadsNorWrites) {
    test::TempDir dir;
    EXPECT_TRUE(LoadPluginMarks(dir.Path(), {}).empty());
    // With an empty catalogue there is no last record to skip, and nothing is written; the file is
    // not even created.
    SavePluginMarks(dir.Path(), {}, {});
    EXPECT_TRUE(test::ReadIniKeys(dir / "GameSet.ini").empty());
}

TEST(PluginMarks, FolderOnlyRecordsAreNotListed) {
    // A record with neither name nor description is not listed, whatever its size. Either of those
    // texts alone makes it listed.
    EXPECT_FALSE(IsListedPlugin({"", "12KB", "Base", "", 1}));
    EXPECT_TRUE(IsListedPlugin({"Name", "", "F", "", 0}));
    EXPECT_TRUE(IsListedPlugin({"", "", "F", "only a description", 0}));
}

}  // namespace
}  // namespace kaldra
