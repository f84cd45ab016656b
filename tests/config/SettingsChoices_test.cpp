/*
 * Checks that the settings pages' choices survive a load and a save through GameSet.ini in a
 * temporary program folder. LoadSettingsChoices reads the file, and SaveSettingsChoices writes
 * every key back and returns the game folder it chose, or nothing when the folder stays as it was.
 * Each test reads the file back as a map of Section/Key to value and compares the whole map, so a
 * stray or missing key fails just as a wrong value does. The path tests cover which PathText is
 * kept and which folder is returned. They also check that a stored path longer than
 * kPagesPathTextLimit is cut on reading yet kept whole on saving.
 */
#include "config/SettingsChoices.h"

#include <gtest/gtest.h>

#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// What OK leaves when the dialog showed these values unchanged.
test::IniKeys DefaultsWritten() {
    // There is no Path/PathText entry: with PathType 0 and no stored path, a save writes no path
    // text at all.
    return {{"Path/PathType", "0"},  {"Update/AutoUpdate", "1"}, {"Update/EveryDay", "0"},
            {"Update/AutoRun", "0"}, {"Update/Server", "0"},     {"OtherPlug/Value", "0"},
            {"Exit/IsTips", "1"},    {"BKSafe/FastCheck", "1"},  {"BKSafe/AutoUpload", "1"}};
}

// One load-then-save case, holding the stored file text (if any) and the full key map expected
// afterwards.
struct RoundTrip {
    const char* what;
    const char* stored;  // nullptr: no GameSet.ini
    test::IniKeys written;
};

TEST(SettingsChoices, OkWithoutChangesRewritesEveryKeyAsRead) {
    test::IniKeys allSet = {
        {"Path/PathType", "1"},     {"Path/PathText", "/games/K/gameupdater.exe"},
        {"Update/AutoUpdate", "0"}, {"Update/EveryDay", "1"},
        {"Update/AutoRun", "1"},    {"Update/Server", "1"},
        {"OtherPlug/Value", "2"},   {"Exit/IsTips", "0"},
        {"BKSafe/FastCheck", "0"},  {"BKSafe/AutoUpload", "0"}};
    // Defaults overlaid with the two stored values. Login/AutoLogin belongs to no page and must
    // come through, so the save edits keys in place rather than writing a fresh file.
    test::IniKeys partly = DefaultsWritten();
    partly["Update/Server"] = "1";
    partly["Exit/IsTips"] = "0";
    partly["Login/AutoLogin"] = "1";
    const RoundTrip cases[] = {
        {"no file: missing keys are created with the pages' defaults", nullptr, DefaultsWritten()},
        {"every key set to its other value",
         "[Path]\nPathType=1\nPathText=/games/K/gameupdater.exe\n[Update]\nAutoUpdate=0\n"
         "EveryDay=1\nAutoRun=1\nServer=1\n[OtherPlug]\nValue=2\n[Exit]\nIsTips=0\n"
         "[BKSafe]\nFastCheck=0\nAutoUpload=0\n",
         allSet},
        {"some keys set, others missing, foreign keys kept",
         "[Update]\nServer=1\n[Exit]\nIsTips=0\n[Login]\nAutoLogin=1\n", partly},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so no case sees the file an earlier one wrote.
        test::TempDir dir;
        if (c.stored) {
            dir.WriteFile("GameSet.ini", c.stored);
        }
        // Nothing changes between load and save, so the file must come out as the case lists, with
        // defaults filled in for missing keys.
        SaveSettingsChoices(dir.Path(), LoadSettingsChoices(dir.Path()));
        EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini"), c.written);
    }
}

TEST(SettingsChoices, EachFieldGoesToItsOwnKey) {
    struct Case {
        const char* key;
        void (*change)(SettingsChoices&);
        const char* value;
    } const cases[] = {
        {"Update/AutoUpdate", [](SettingsChoices& c) { c.autoUpdate = 0; }, "0"},
        {"Update/EveryDay", [](SettingsChoices& c) { c.everyDay = 1; }, "1"},
        {"Update/AutoRun", [](SettingsChoices& c) { c.autoRun = 1; }, "1"},
        {"Update/Server", [](SettingsChoices& c) { c.server = 1; }, "1"},
        {"OtherPlug/Value", [](SettingsChoices& c) { c.otherPlug = 1; }, "1"},
        {"Exit/IsTips", [](SettingsChoices& c) { c.isTips = 0; }, "0"},
        {"BKSafe/FastCheck", [](SettingsChoices& c) { c.fastCheck = 0; }, "0"},
        {"BKSafe/AutoUpload", [](SettingsChoices& c) { c.autoUpload = 0; }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        test::TempDir dir;
        SettingsChoices choices = LoadSettingsChoices(dir.Path());
        c.change(choices);
        SaveSettingsChoices(dir.Path(), choices);
        // Defaults with one key replaced: a field saved under the wrong key would show as two
        // differing entries, not one.
        test::IniKeys expected = DefaultsWritten();
        expected[c.key] = c.value;
        EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini"), expected);
    }
}

TEST(SettingsChoices, TheLocationDecidesPathTextAndTheGameFolder) {
    struct Case {
        const char* what;
        int pathType;
        const char* pathText;
        const char* storedPathText;  // in the file after OK
        const char* gameFolder;      // relative to the program folder's parent; nullptr: kept
    } const cases[] = {
        {"manual path: written, its folder becomes the game folder", 1, "/games/K/gameupdater.exe",
         "/games/K/gameupdater.exe", "/games/K"},
        {"manual without a path: PathText kept, game folder kept", 1, "", "/old/gameupdater.exe",
         nullptr},
        {"client folder: PathText kept, the program folder", 0, "/typed/x.exe",
         "/old/gameupdater.exe", "<program>"},
        {"a bare file name: the program folder, never a relative one", 1, "gameupdater.exe",
         "gameupdater.exe", "<program>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // Every case starts from a manual PathType with /old/gameupdater.exe stored, so "kept"
        // means that old text is still there.
        dir.WriteFile("GameSet.ini", "[Path]\nPathType=1\nPathText=/old/gameupdater.exe\n");
        SettingsChoices choices = LoadSettingsChoices(dir.Path());
        choices.pathType = c.pathType;
        choices.pathText = c.pathText;
        const std::optional<std::string> folder = SaveSettingsChoices(dir.Path(), choices);
        const test::IniKeys keys = test::ReadIniKeys(dir / "GameSet.ini");
        EXPECT_EQ(keys.at("Path/PathType"), std::to_string(c.pathType));
        EXPECT_EQ(keys.at("Path/PathText"), c.storedPathText);
        if (!c.gameFolder) {
            EXPECT_FALSE(folder.has_value());
        } else if (std::string(c.gameFolder) == "<program>") {
            // The temporary folder serves as the program folder. The folder Save returns lacks the
            // path's final character, its trailing separator, so the expected value drops it with
            // pop_back.
            std::string program = dir.Path();
            program.pop_back();
            EXPECT_EQ(folder, program);
        } else {
            EXPECT_EQ(folder, c.gameFolder);
        }
    }
}

TEST(SettingsChoices, APathLongerThanThePagesReadIsNotCutOnOk) {
    // 7 characters of /games/, 300 of k and 16 of /gameupdater.exe give 323, longer than the pages
    // read. The loaded text is therefore cut to exactly the limit.
    const std::string longPath = "/games/" + std::string(300, 'k') + "/gameupdater.exe";
    test::TempDir dir;
    dir.WriteFile("GameSet.ini", "[Path]\nPathType=1\nPathText=" + longPath + "\n");
    SettingsChoices choices = LoadSettingsChoices(dir.Path());
    EXPECT_EQ(choices.pathText.size(), kPagesPathTextLimit);
    EXPECT_EQ(choices.pathText, longPath.substr(0, kPagesPathTextLimit));

    // Untouched: the whole stored path stays, and names the game folder.
    EXPECT_EQ(SaveSettingsChoices(dir.Path(), choices), "/games/" + std::string(300, 'k'));
    EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini").at("Path/PathText"), longPath);

    // Changed by the user: what the user gave is written.
    choices.pathText = "/elsewhere/gameupdater.exe";
    // Once pathText differs from the cut text, Save writes it as given, and its parent,
    // /elsewhere, becomes the game folder.
    EXPECT_EQ(SaveSettingsChoices(dir.Path(), choices), "/elsewhere");
    EXPECT_EQ(test::ReadIniKeys(dir / "GameSet.ini").at("Path/PathText"),
              "/elsewhere/gameupdater.exe");
}

TEST(SettingsChoices, APathOfExactlyTheLimitIsReadWhole) {
    // One slash plus limit-1 characters is exactly kPagesPathTextLimit long. This is the boundary
    // where nothing is cut and pathTextCut stays false.
    const std::string path = "/" + std::string(kPagesPathTextLimit - 1, 'p');
    test::TempDir dir;
    dir.WriteFile("GameSet.ini", "[Path]\nPathType=1\nPathText=" + path + "\n");
    const SettingsChoices choices = LoadSettingsChoices(dir.Path());
    EXPECT_EQ(choices.pathText, path);
    EXPECT_FALSE(choices.pathTextCut);
}

}  // namespace
}  // namespace kaldra
