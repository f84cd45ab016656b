/*
 * Checks the setup wizard's choices. LoadWizardChoices gives fixed starting values whatever
 * GameSet.ini holds, with one plugin mark per catalogue record. SaveWizardChoices writes exactly
 * the Path, Update and UpdatePlug keys each case lists. A save always writes the catalogue's last
 * record as 1 and writes PathText only for a manual path, leaving an older one untouched.
 * WizardLocationExists is checked against a real launcher file, a missing one, a folder and an
 * empty path.
 */
#include "config/WizardChoices.h"

#include <gtest/gtest.h>

#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Three records. The last, Base, has empty texts and is the one a save always marks 1.
std::vector<PluginInfo> Catalogue() {
    return {{"A name", "1KB", "PlugA", "first", 1},
            {"B name", "2KB", "PlugB", "second", 0},
            {"", "", "Base", "", 0}};
}

TEST(WizardChoices, EveryRunStartsFromTheSameValuesWithTheStoredPluginMarks) {
    test::TempDir dir;
    dir.WriteFile("GameSet.ini",
                  "[Path]\nPathType=0\nPathText=/x/gameupdater.exe\n[Update]\nAutoUpdate=0\n"
                  "EveryDay=1\nAutoRun=1\n[UpdatePlug]\nPlugA=0\n");
    // The stored PathType 0, AutoUpdate 0, EveryDay 1 and AutoRun 1 all differ from what comes
    // back, so the load takes none of them.
    const WizardChoices c = LoadWizardChoices(dir.Path(), Catalogue());
    EXPECT_EQ(c.pathType, 1);
    EXPECT_EQ(c.pathText, "");
    EXPECT_TRUE(c.autoUpdate);
    EXPECT_FALSE(c.everyDay);
    EXPECT_FALSE(c.autoRun);
    EXPECT_TRUE(c.desktopShortcut);
    // One mark per catalogue record, all false here, including the stored PlugA=0.
    EXPECT_EQ(c.pluginMarks, (std::vector<bool>{false, false, false}));
}

struct SaveCase {
    const char* what;
    WizardChoices choices;
    std::vector<PluginInfo> catalogue;
    test::IniKeys expected;
};

TEST(WizardChoices, FinishWritesExactlyTheDescribedKeys) {
    WizardChoices clientFolder;
    clientFolder.pathType = 0;
    clientFolder.pathText = "/typed/but/unused";
    // PlugA is marked and Base is not, yet Base is still expected to be written as 1.
    clientFolder.pluginMarks = {true, false, false};

    WizardChoices manual;
    manual.pathType = 1;
    manual.pathText = "/games/Kaldra/gameupdater.exe";
    manual.autoUpdate = false;
    manual.everyDay = true;
    manual.autoRun = true;
    manual.pluginMarks = {false, true, true};

    // Each expected map is the whole file: desktopShortcut and the unused client-folder path text
    // add no key. The last case passes three marks to a one-record catalogue and still gets just
    // Only=1.
    const SaveCase cases[] = {
        {"client folder: no PathText, last plugin always 1",
         clientFolder,
         Catalogue(),
         {{"Path/PathType", "0"},
          {"Update/AutoUpdate", "1"},
          {"Update/EveryDay", "0"},
          {"Update/AutoRun", "0"},
          {"UpdatePlug/PlugA", "1"},
          {"UpdatePlug/PlugB", "0"},
          {"UpdatePlug/Base", "1"}}},
        {"manual path with every flag turned",
         manual,
         Catalogue(),
         {{"Path/PathType", "1"},
          {"Path/PathText", "/games/Kaldra/gameupdater.exe"},
          {"Update/AutoUpdate", "0"},
          {"Update/EveryDay", "1"},
          {"Update/AutoRun", "1"},
          {"UpdatePlug/PlugA", "0"},
          {"UpdatePlug/PlugB", "1"},
          {"UpdatePlug/Base", "1"}}},
        {"empty catalogue: no UpdatePlug key",
         clientFolder,
         {},
         {{"Path/PathType", "0"},
          {"Update/AutoUpdate", "1"},
          {"Update/EveryDay", "0"},
          {"Update/AutoRun", "0"}}},
        {"a one-record catalogue writes only the last as 1",
         manual,
         {{"Only", "1KB", "Only", "d", 0}},
         {{"Path/PathType", "1"},
          {"Path/PathText", "/games/Kaldra/gameupdater.exe"},
          {"Update/AutoUpdate", "0"},
          {"Update/EveryDay", "1"},
          {"Update/AutoRun", "1"},
          {"UpdatePlug/Only", "1"}}},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // No GameSet.ini exists beforehand, so the file holds only what the save wrote.
        SaveWizardChoices(dir.Path(), c.catalogue, c.choices);
        EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini"), c.expected);
    }
}

TEST(WizardChoices, ClientFolderChoiceLeavesAnOldPathTextInPlace) {
    test::TempDir dir;
    dir.WriteFile("GameSet.ini", "[Path]\nPathType=1\nPathText=/old/gameupdater.exe\n");
    WizardChoices choices;
    choices.pathType = 0;
    SaveWizardChoices(dir.Path(), {}, choices);
    const test::IniKeys keys = test::ReadIniKeys(dir / "GameSet.ini");
    EXPECT_EQ(keys.at("Path/PathType"), "0");
    EXPECT_EQ(keys.at("Path/PathText"), "/old/gameupdater.exe");
}

TEST(WizardChoices, LocationCheckNeedsTheLauncherFile) {
    test::TempDir game;
    // WriteFile returns the full path of the file it wrote, which is used below as a manual
    // launcher path.
    const std::string launcher = game.WriteFile("gameupdater.exe", "MZ");
    game.WriteFile("sub/readme.txt", "x");
    struct Case {
        const char* what;
        int pathType;
        std::string pathText;
        bool withOwnLauncher;
        bool exists;
    } const cases[] = {
        {"own folder without the launcher", 0, "", false, false},
        {"own folder with the launcher", 0, "/ignored", true, true},
        {"manual: an existing file", 1, launcher, false, true},
        {"manual: a missing file", 1, game / "nothing.exe", false, false},
        {"manual: a folder is no launcher", 1, game / "sub", false, false},
        {"manual: empty", 1, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir own;
        if (c.withOwnLauncher) {
            own.WriteFile("gameupdater.exe", "MZ");
        }
        // With pathType 0, only the own folder's gameupdater.exe counts and pathText is ignored.
        // With 1, the path must name an existing file, and an empty one fails even when the own
        // folder has a launcher.
        EXPECT_EQ(WizardLocationExists(own.Path(), c.pathType, c.pathText), c.exists);
    }
}

}  // namespace
}  // namespace kaldra
