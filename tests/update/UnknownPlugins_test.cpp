/*
 * Tests the check for plugin folders under the game's interface folder that are not on the known
 * list. Depending on a policy kept in GameSet.ini, the check asks about them, moves them to
 * interface.obsoleted, or leaves them. DecideUnknownPluginAction chooses from the counts of
 * present and known folders and the policy. UnknownPluginCheck applies the choice through the
 * prompter and the isolation, and saves a remembered answer as the new policy. The table test
 * drives the whole check on real folders; the later tests call isolation, empty-folder removal and
 * the decision directly.
 */
#include "update/UnknownPlugins.h"

#include <gtest/gtest.h>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/FakeFetcher.h"
#include "support/fakes/RecordingFakes.h"
#include "update/RunInputs.h"
#include "update/RunServices.h"
#include "update/RunSettings.h"

namespace kaldra {
namespace {

using test::RecordingPrompter;
using test::RecordingView;
using test::TempDir;
using test::TreeOf;

// Isolation as the rows show it. A file whose path below interface contains a known name as text
// stays, with its folders. Everything else moves to interface.obsoleted, loose files and empty
// folders included. interface/verlist.ini itself stays, and folders starting with a dot are
// neither counted nor moved.
struct IsolationCase {
    const char* name;
    std::vector<std::string> known;
    int policy;  // -1: not in GameSet.ini
    // Files below the game folder (relative path, content); "X/" makes a
    // folder.
    std::vector<std::pair<std::string, std::string>> files;
    UnknownPluginsAnswer answer;
    bool remember;
    bool asked;
    // Both lists are TreeOf listings, with folders marked by a trailing '/'.
    std::vector<std::string> interfaceAfter;
    std::vector<std::string> obsoletedAfter;
    int policyAfter;
};

// Policy 0, or none at all, asks only when more folders are present than known. 1 isolates without
// asking, and 2 or any other value leaves everything. Only counts decide, so unknown names that do
// not outnumber the known list cause nothing.
const IsolationCase kCases[] = {
    {"one unknown of three, ask",
     {"A", "B"},
     0,
     {{"interface/A/a.lua", "a"}, {"interface/B/b.lua", "b"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Keep,
     false,
     true,
     {"A/", "A/a.lua", "B/", "B/b.lua", "C/", "C/c.lua"},
     {},
     0},
    {"one unknown of three, always isolate",
     {"A", "B"},
     1,
     {{"interface/A/a.lua", "a"}, {"interface/B/b.lua", "b"}, {"interface/C/sub/c.lua", "c"}},
     UnknownPluginsAnswer::Keep,
     false,
     false,
     {"A/", "A/a.lua", "B/", "B/b.lua"},
     {"C/", "C/sub/", "C/sub/c.lua"},
     1},
    {"one unknown of three, always keep",
     {"A", "B"},
     2,
     {{"interface/A/a.lua", "a"}, {"interface/B/b.lua", "b"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {"A/", "A/a.lua", "B/", "B/b.lua", "C/", "C/c.lua"},
     {},
     2},
    {"any other policy keeps",
     {"A"},
     7,
     {{"interface/A/a.lua", "a"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {"A/", "A/a.lua", "C/", "C/c.lua"},
     {},
     7},
    {"missing policy asks",
     {"A"},
     -1,
     {{"interface/A/a.lua", "a"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Keep,
     false,
     true,
     {"A/", "A/a.lua", "C/", "C/c.lua"},
     {},
     0},
    {"counts, not names: fewer present than known",
     {"A", "B", "D"},
     0,
     {{"interface/A/a.lua", "a"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {"A/", "A/a.lua", "C/", "C/c.lua"},
     {},
     0},
    {"ten present, ten known, whatever the names",
     {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"},
     0,
     {{"interface/u0/", ""},
      {"interface/u1/", ""},
      {"interface/u2/", ""},
      {"interface/u3/", ""},
      {"interface/u4/", ""},
      {"interface/u5/", ""},
      {"interface/u6/", ""},
      {"interface/u7/", ""},
      {"interface/u8/", ""},
      {"interface/u9/", ""}},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {"u0/", "u1/", "u2/", "u3/", "u4/", "u5/", "u6/", "u7/", "u8/", "u9/"},
     {},
     0},
    {"dot folders are never counted or moved",
     {"A"},
     0,
     {{"interface/A/a.lua", "a"}, {"interface/.git/HEAD", "h"}},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {".git/", ".git/HEAD", "A/", "A/a.lua"},
     {},
     0},
    {"always isolate moves loose files and replaces the old copy, but not verlist.ini",
     {"A"},
     1,
     {{"interface/A/a.lua", "a"},
      {"interface/verlist.ini", "[PlugVersionInfo]\r\nA=3\r\n"},
      {"interface/loose.txt", "new"},
      {"interface.obsoleted/loose.txt", "old"},
      {"interface.obsoleted/verlist.ini", "older"}},
     UnknownPluginsAnswer::Keep,
     false,
     false,
     {"A/", "A/a.lua", "verlist.ini"},
     {"loose.txt", "verlist.ini"},
     1},
    {"a verlist.ini inside an unknown plugin moves with it",
     {"A"},
     1,
     {{"interface/A/a.lua", "a"}, {"interface/C/verlist.ini", "c's own"}},
     UnknownPluginsAnswer::Keep,
     false,
     false,
     {"A/", "A/a.lua"},
     {"C/", "C/verlist.ini"},
     1},
    {"a path that mentions a known name stays",
     {"Map"},
     1,
     {{"interface/Map/m.lua", "m"}, {"interface/MyMapTools/t.lua", "t"}},
     UnknownPluginsAnswer::Keep,
     false,
     false,
     {"Map/", "Map/m.lua", "MyMapTools/", "MyMapTools/t.lua"},
     {},
     1},
    {"a known folder inside an unknown one keeps its parent",
     {"B"},
     1,
     {{"interface/B/b.lua", "b"}, {"interface/X/B/inner.lua", "i"}, {"interface/X/x.lua", "x"}},
     UnknownPluginsAnswer::Keep,
     false,
     false,
     {"B/", "B/b.lua", "X/", "X/B/", "X/B/inner.lua"},
     {"X/", "X/x.lua"},
     1},
    {"the answer isolate, remembered",
     {"A"},
     0,
     {{"interface/A/a.lua", "a"}, {"interface/C/c.lua", "c"}, {"interface/C/empty/", ""}},
     UnknownPluginsAnswer::Isolate,
     true,
     true,
     {"A/", "A/a.lua"},
     {"C/", "C/c.lua", "C/empty/"},
     1},
    {"the answer keep, remembered",
     {"A"},
     0,
     {{"interface/A/a.lua", "a"}, {"interface/C/c.lua", "c"}},
     UnknownPluginsAnswer::Keep,
     true,
     true,
     {"A/", "A/a.lua", "C/", "C/c.lua"},
     {},
     2},
    {"no interface folder: nothing asked or moved",
     {"A"},
     1,
     {},
     UnknownPluginsAnswer::Isolate,
     false,
     false,
     {},
     {},
     1},
};

TEST(UnknownPluginsTest, PolicyCountRuleAndIsolation) {
    for (const IsolationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunInputs inputs;
        // The program folder ends in '/', like the folders ProgramFolderOf returns.
        inputs.programFolder = dir / "client/";
        platform::CreateFolders(inputs.programFolder);
        inputs.gameFolder = dir / "game";
        platform::CreateFolders(inputs.gameFolder);
        inputs.lists.knownFolders = c.known;
        for (const auto& [path, content] : c.files) {
            // A path ending in '/' makes an empty folder instead of a file.
            if (path.back() == '/') {
                platform::CreateFolders(dir / ("game/" + path));
            } else {
                dir.WriteFile("game/" + path, content);
            }
        }
        const std::string gameSet = settings::GameSetPath(inputs.programFolder);
        // -1 leaves GameSet.ini without the policy, so the missing-setting path runs.
        if (c.policy != -1) {
            settings::WriteInt(gameSet, settings::kOtherPlug, c.policy);
        }
        // The policy as the request that runs the check read it.
        inputs.settings = ReadRunSettings(inputs.programFolder);
        RecordingView view;
        RecordingPrompter prompter;
        // The answer and the remember flag matter only in rows where the check asks.
        prompter.unknownAnswer = c.answer;
        prompter.remember = c.remember;
        int sleeps = 0;
        SystemEffects effects;
        test::FakeFetcher fetcher;
        // Counts pauses; no row follows a start that found nothing to update, so none is expected.
        effects.sleep = [&](std::uint32_t) { ++sleeps; };
        UnknownPluginCheck(inputs, RunServices{view, prompter, fetcher, effects});

        EXPECT_EQ(prompter.unknownAsked.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(sleeps, 0);
        EXPECT_EQ(TreeOf(dir / "game/interface"), c.interfaceAfter);
        EXPECT_EQ(TreeOf(dir / "game/interface.obsoleted"), c.obsoletedAfter);
        // A remembered answer replaces the policy, Isolate as 1 and Keep as 2; otherwise the
        // written value stays.
        EXPECT_EQ(settings::ReadInt(gameSet, settings::kUnknownPluginPolicy), c.policyAfter);
    }
}

TEST(UnknownPluginsTest, QuestionNamesOnlyUnknownFoldersAndWaitsAfterAStart) {
    TempDir dir;
    RunInputs inputs;
    inputs.programFolder = dir / "client/";
    inputs.gameFolder = dir / "game";
    inputs.lists.knownFolders = {"A"};
    // The start found nothing to update.
    inputs.noUpdateDelay = true;
    dir.WriteFile("game/interface/A/a.lua", "a");
    dir.WriteFile("game/interface/Zed/z.lua", "z");
    dir.WriteFile("game/interface/Bee/b.lua", "b");
    RecordingView view;
    RecordingPrompter prompter;
    std::vector<std::uint32_t> sleeps;
    SystemEffects effects;
    test::FakeFetcher fetcher;
    effects.sleep = [&](std::uint32_t ms) { sleeps.push_back(ms); };
    UnknownPluginCheck(inputs, RunServices{view, prompter, fetcher, effects});
    ASSERT_EQ(prompter.unknownAsked.size(), 1u);
    // Only unknown folders are named, in sorted order, although Zed was created before Bee.
    EXPECT_EQ(prompter.unknownAsked[0], (std::vector<std::string>{"Bee", "Zed"}));
    // After a start with nothing to update, the check pauses once for 1000 ms.
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>{1000});
}

TEST(UnknownPluginsTest, ReadOnlyFileMovesAndNothingIsLostWhenTheTargetIsBlocked) {
    TempDir dir;
    dir.WriteFile("game/interface/A/a.lua", "a");
    const std::string ro = dir.WriteFile("game/interface/C/ro.lua", "read only");
    // Made read-only before the isolation, which must still move it.
    platform::SetReadOnly(ro, true);
    // A file where the isolation wants a folder: the copy below it fails,
    // and the sources must stay.
    dir.WriteFile("game/interface/D/d.lua", "d");
    dir.WriteFile("game/interface.obsoleted/D", "in the way");
    // Isolation reports success even though D could not be moved.
    ASSERT_TRUE(IsolateUnknownPlugins(dir / "game", {"A"}).ok());
    EXPECT_EQ(dir.ReadFile("game/interface.obsoleted/C/ro.lua"), "read only");
    // With every file moved, C is gone from interface.
    EXPECT_FALSE(platform::PathExists(dir / "game/interface/C"));
    // D's file stays at its source, and the file blocking the target is untouched.
    EXPECT_EQ(dir.ReadFile("game/interface/D/d.lua"), "d");
    EXPECT_EQ(dir.ReadFile("game/interface.obsoleted/D"), "in the way");
}

TEST(UnknownPluginsTest, SymbolicLinksMoveAsLinksAndTheirTargetsStay) {
    TempDir dir;
    dir.WriteFile("elsewhere/keep.lua", "mine");
    dir.WriteFile("game/interface/A/a.lua", "a");
    platform::CreateFolders(dir / "game/interface");
    // Made with the system's ln; the link points outside the game folder.
    ASSERT_EQ(test::RunProgram({"ln", "-s", dir / "elsewhere", dir / "game/interface/Linked"}), 0);
    ASSERT_TRUE(IsolateUnknownPlugins(dir / "game", {"A"}).ok());
    EXPECT_EQ(dir.ReadFile("elsewhere/keep.lua"), "mine");
    // The moved link still resolves to the same target, so its file reads through the new place.
    EXPECT_EQ(dir.ReadFile("game/interface.obsoleted/Linked/keep.lua"), "mine");
    EXPECT_FALSE(platform::PathExists(dir / "game/interface/Linked"));
}

TEST(UnknownPluginsTest, KnownNameInTheGameFoldersOwnPathBlocksNothing) {
    TempDir dir;
    // "Base" is a known plugin; the game lies below ".../Database/...".
    const std::string game = dir / "Database/game";
    dir.WriteFile("Database/game/interface/Base/b.lua", "b");
    dir.WriteFile("Database/game/interface/Other/o.lua", "o");
    dir.WriteFile("Database/game/interface/Other/Base/kept.lua", "k");
    // Only paths below interface are matched, so "Database" above it keeps nothing.
    // Other/Base/kept.lua stays because its own path contains Base, while Other/o.lua moves.
    ASSERT_TRUE(IsolateUnknownPlugins(game, {"Base"}).ok());
    EXPECT_EQ(TreeOf(game + "/interface"),
              (std::vector<std::string>{"Base/", "Base/b.lua", "Other/", "Other/Base/",
                                        "Other/Base/kept.lua"}));
    EXPECT_EQ(TreeOf(game + "/interface.obsoleted"),
              (std::vector<std::string>{"Other/", "Other/o.lua"}));
}

TEST(UnknownPluginsTest, RemoveEmptyFoldersKeepsWhatStillHoldsSomething) {
    TempDir dir;
    platform::CreateFolders(dir / "x/a/b/c");
    platform::CreateFolders(dir / "x/d");
    dir.WriteFile("x/d/file", "f");
    platform::CreateFolders(dir / "y/.hidden/deep");
    // A missing folder in the list is skipped. x/a/b/c is removed up to x, which stays because d
    // still holds a file. y/.hidden/deep stays because folders starting with a dot are not
    // removed.
    RemoveEmptyFolders({dir / "x", dir / "y", dir / "missing"});
    EXPECT_EQ(TreeOf(dir / "x"), (std::vector<std::string>{"d/", "d/file"}));
    EXPECT_TRUE(platform::PathExists(dir / "x"));
    EXPECT_TRUE(platform::PathExists(dir / "y/.hidden/deep"));
}

// Policy 1 isolates whatever the counts, even 0 and 0. Policy 0 or -1 asks only when more folders
// are present than known. Policy 2 and every other value, negative ones included, do nothing.
TEST(UnknownPluginsTest, DecisionTable) {
    struct Row {
        std::size_t present, known;
        int policy;
        UnknownPluginAction action;
    };
    const Row rows[] = {
        {3, 2, 0, UnknownPluginAction::Ask},     {3, 2, -1, UnknownPluginAction::Ask},
        {3, 2, 1, UnknownPluginAction::Isolate}, {2, 2, 1, UnknownPluginAction::Isolate},
        {0, 0, 1, UnknownPluginAction::Isolate}, {3, 2, 2, UnknownPluginAction::Nothing},
        {2, 3, 0, UnknownPluginAction::Nothing}, {10, 10, 0, UnknownPluginAction::Nothing},
        {3, 2, 9, UnknownPluginAction::Nothing}, {3, 2, -5, UnknownPluginAction::Nothing},
    };
    for (const Row& r : rows) {
        // The row's values are streamed into the failure message so a failing row is identifiable.
        EXPECT_EQ(DecideUnknownPluginAction(r.present, r.known, r.policy), r.action)
            << r.present << " " << r.known << " " << r.policy;
    }
}

}  // namespace
}  // namespace kaldra
