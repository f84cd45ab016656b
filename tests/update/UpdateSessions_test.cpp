// Update sessions against real nginx and real folders: an update undone
// leaves the tree and verlist.ini of before byte for byte, held plugins stay
// held until the server has a newer version, isolated add-ons come back, and
// a kill at any step of an update, an undo or a restore leaves a state the
// next command finishes or undoes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/LocalSettings.h"
#include "config/PluginHolds.h"
#include "platform/FileSystem.h"
#include "support/DirectoryUtils.h"
#include "support/fakes/RecordingFakes.h"
#include "update/MainFormController.h"
#include "update/PluginSiteKit.h"
#include "update/RestoreAddons.h"
#include "update/Rollback.h"
#include "update/SessionJournal.h"
#include "update/StartupFetch.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateSession.h"

namespace kaldra {
namespace {

using test::PluginSite;
using test::SitePlugin;
using test::TempDir;

// Every file and folder of interface and interface.obsoleted with its bytes:
// what "the same tree" means here.
std::map<std::string, std::string> Snapshot(const std::string& game) {
    // Each key is the top folder plus a path from test::TreeOf. Entries ending in '/' are folders
    // and map to "", so comparing two snapshots catches added or removed folders as well as
    // changed bytes. A file that cannot be read maps to "?".
    std::map<std::string, std::string> out;
    for (const char* top : {"interface", "interface.obsoleted"}) {
        const std::string root = platform::JoinPath(game, top);
        for (const std::string& entry : test::TreeOf(root)) {
            out[std::string(top) + "/" + entry] =
                entry.back() == '/' ? ""
                                    : platform::ReadWholeFile(root + "/" + entry).value_or("?");
        }
    }
    return out;
}

// Three plugins, with fields given by position. Only Meter has the boolean set, and the first
// test's comment calls Meter forced. The tests read each ".lua.zip" entry back from the interface
// folder without its ".zip" suffix, e.g. interface/Bag/bag.lua.
std::vector<SitePlugin> Version1() {
    return {
        {2, "Common", 1, false, "公共库", {{"common.lua.zip", "common v1"}}},
        {11,
         "Bag",
         1,
         false,
         "背包",
         {{"bag.lua.zip", "bag v1"}, {"extra.lua.zip", "extra v1"}, {"readme.txt", "readme v1"}}},
        {12, "Meter", 1, true, "伤害统计", {{"meter.lua.zip", "meter v1"}}},
    };
}

// Plugins bumped, a file dropped from the list, files added in a new folder.
std::vector<SitePlugin> Version2() {
    // Starts from Version1 and edits by index: plugins[1] is Bag and plugins[2] is Meter; Common
    // is left at version 1.
    auto plugins = Version1();
    plugins[1].version = 2;
    // This drops extra.lua.zip and changes readme.txt. The backslash path ends up at
    // interface/Bag/skin/new.tga, as the first test checks.
    plugins[1].files = {{"bag.lua.zip", "bag v2"},
                        {"readme.txt", "readme v2, longer"},
                        {"\\skin\\new.tga.zip", "new skin"}};
    plugins[2].version = 2;
    plugins[2].files[0].content = "meter v2";
    return plugins;
}

// One start of the client with its own state; a step hook for kill tests.
struct Client {
    // Sleep and exitProcess are no-ops, so the controller can neither stall the test nor end its
    // process. Only journalStep is wired, to the caller's hook.
    explicit Client(const std::string& programFolder, JournalStepHook hook = {}) {
        state.programFolder = programFolder;
        SystemEffects effects;
        effects.sleep = [](std::uint32_t) {};
        effects.exitProcess = [](int) {};
        effects.journalStep = std::move(hook);
        controller = std::make_unique<MainFormController>(state, view, prompter, effects);
    }
    // Startup settings are fetched from the program folder before Initialise runs the update
    // against the game folder; the report of that run is kept in lastRun.
    void Start(const std::string& gameFolder) {
        FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
        lastRun = controller->Initialise(gameFolder);
    }

    ClientState state;
    test::RecordingView view;
    test::RecordingPrompter prompter;
    RunReport lastRun;
    std::unique_ptr<MainFormController> controller;
};

// Runs work in a child process that is killed (SIGKILL, as by a power
// button or the OOM killer) at its step'th journal step; true when the kill
// came, false when the work ended first.
bool KilledAtStep(int step, const std::function<void(const JournalStepHook&)>& work) {
    // The work runs in a forked child so the SIGKILL ends only that child. The hook counts journal
    // steps and kills at the step'th one; e.g. step 3 dies on the third call.
    const pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        // If step exceeds the steps the work takes, the hook never fires, the child reaches
        // _exit(0), and the function returns false.
        work([&](const std::string&) {
            if (++seen == step) {
                ::raise(SIGKILL);
            }
        });
        ::_exit(0);
    }
    // _exit skips the child's static destructors and gtest teardown. The parent only checks
    // whether the child died from SIGKILL.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class UpdateSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the nginx plugin site, so setup stops here with its error log when
        // nginx is not up.
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        // Downloads are limited to one at a time; FreshCase writes the same setting into each kill
        // case's program folder.
        settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kParallelDownloads,
                           1);
        m_game = m_dir / "game";
        platform::CreateFolders(m_game);
    }

    // Each run builds a fresh Client, so nothing but the disk, the program folder and the site
    // carries over from one start to the next. The view's statuses are saved for tests that look
    // for a message.
    void Run(const std::string& game, JournalStepHook hook = {}) {
        Client client(m_program.Path(), std::move(hook));
        client.Start(game);
        m_lastStatuses = client.view.Statuses();
    }
    std::string Interface(const std::string& file) const {
        return platform::ReadWholeFile(m_game + "/interface/" + file).value_or("<none>");
    }
    int Record(const std::string& folder) const {
        // Reads the folder's version from the verlist.ini section, or -1 when the folder has no
        // entry.
        return platform::GetPrivateProfileInt(settings::kVerListSection, folder, -1,
                                              settings::VerListPath(m_game));
    }

    PluginSite m_site;
    TempDir m_program;
    TempDir m_dir;
    std::string m_game;
    std::vector<std::string> m_lastStatuses;
};

TEST_F(UpdateSessionsTest, UndoGivesBackVersion1UntilTheServerHasANewerOne) {
    m_site.Publish(Version1());
    Run(m_game);
    const auto version1 = Snapshot(m_game);
    ASSERT_EQ(Interface("Bag/bag.lua"), "bag v1");

    m_site.Publish(Version2());
    Run(m_game);
    ASSERT_EQ(Interface("Bag/skin/new.tga"), "new skin");
    ASSERT_EQ(Record("Bag"), 2);
    // One session comes from the first install and one from the update to version 2.
    EXPECT_EQ(ListSessionFolders(m_game).size(), 2u);

    // A dry run reports what an undo would do: only the file the update added would be removed.
    const auto dry = RollBackLastSession(m_program.Path(), m_game, true);
    ASSERT_TRUE(dry.ok()) << dry.error();
    EXPECT_EQ(dry->removed, (std::vector<std::string>{"interface/Bag/skin/new.tga"}));
    // The tree is still at version 2 after the dry run, so it must differ from version 1.
    EXPECT_NE(Snapshot(m_game), version1) << "a dry run changes nothing";

    const auto undone = RollBackLastSession(m_program.Path(), m_game, false);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_TRUE(undone->Complete());
    EXPECT_EQ(Snapshot(m_game), version1);
    // The undo consumes its own session folder; the install's session remains.
    EXPECT_EQ(ListSessionFolders(m_game).size(), 1u);
    const auto holds = settings::ReadPluginHolds(m_program.Path());
    // The undo holds both plugins it took back, Bag first, each with the version it undid.
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].folder, "Bag");
    EXPECT_EQ(holds[0].undoneVersion, 2);

    // Bag stays held; Meter is forced, so the server decides and it comes
    // back at once.
    Run(m_game);
    EXPECT_EQ(Interface("Bag/bag.lua"), "bag v1");
    EXPECT_EQ(Record("Bag"), 1);
    EXPECT_EQ(Interface("Meter/meter.lua"), "meter v2");
    EXPECT_EQ(Record("Meter"), 2);

    // Bag at 3 is newer than the undone version 2, so the hold no longer applies and Bag updates.
    auto version3 = Version2();
    version3[1].version = 3;
    version3[1].files[0].content = "bag v3";
    m_site.Publish(version3);
    Run(m_game);
    EXPECT_EQ(Interface("Bag/bag.lua"), "bag v3");
    EXPECT_EQ(Record("Bag"), 3);
}

TEST_F(UpdateSessionsTest, PlayersHoldAndUnhold) {
    m_site.Publish(Version1());
    Run(m_game);
    // A player's hold keeps Bag at version 1 while Meter still goes to 2.
    ASSERT_TRUE(settings::HoldByPlayer(m_program.Path(), "Bag"));
    m_site.Publish(Version2());
    Run(m_game);
    EXPECT_EQ(Interface("Bag/bag.lua"), "bag v1");
    EXPECT_EQ(Interface("Meter/meter.lua"), "meter v2");
    // An undo does not turn the player's own hold into one that ends.
    ASSERT_TRUE(settings::HoldAfterUndo(m_program.Path(), "Bag", 2));
    // The player's hold keeps an empty undoneVersion, so a newer server version will not end it.
    EXPECT_FALSE(settings::ReadPluginHolds(m_program.Path())[0].undoneVersion.has_value());
    // Once the hold is lifted, the next run brings Bag to version 2.
    ASSERT_TRUE(settings::LiftHold(m_program.Path(), "Bag"));
    Run(m_game);
    EXPECT_EQ(Interface("Bag/bag.lua"), "bag v2");
}

TEST_F(UpdateSessionsTest, KeptSessionsFollowKeepSessions) {
    struct Case {
        int keep;
        std::size_t kept;
    };
    // Three runs make three sessions, and kept equals keep for each case up to 3. With keep 0 no
    // session is kept and the sessions folder does not exist at all.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
        SCOPED_TRACE(c.keep);
        // The game folder is rebuilt for each case so sessions do not pile up across cases; the
        // program folder and the site are shared.
        DeleteTree(m_game);
        platform::CreateFolders(m_game);
        settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kKeepSessions,
                           c.keep);
        m_site.Publish(Version1());
        Run(m_game);
        m_site.Publish(Version2());
        Run(m_game);
        auto version3 = Version2();
        // Common changes only in this third publish, so the third run has something to update.
        version3[0].version = 3;
        version3[0].files[0].content = "common v3";
        m_site.Publish(version3);
        Run(m_game);
        EXPECT_EQ(ListSessionFolders(m_game).size(), c.kept);
        EXPECT_EQ(platform::PathExists(SessionsFolderOf(m_game)), c.keep != 0);
    }
}

TEST_F(UpdateSessionsTest, NoRoomForTheSessionFailsTheItemsAndKeepsTheFiles) {
    m_site.Publish(Version1());
    Run(m_game);
    const auto version1 = Snapshot(m_game);
    // A file where the sessions folder belongs: nothing can be kept.
    DeleteTree(SessionsFolderOf(m_game));
    // With a plain file at the sessions path, no session can be written, and the update must leave
    // every file as it was.
    ASSERT_TRUE(platform::WriteFileAtomically(SessionsFolderOf(m_game), "in the way"));
    m_site.Publish(Version2());
    Run(m_game);
    EXPECT_EQ(Snapshot(m_game), version1);
    bool told = false;
    // At least one status must name the sessions folder, and Bag's record stays at 1.
    for (const std::string& status : m_lastStatuses) {
        told = told || status.find(std::string(kSessionsFolderName)) != std::string::npos;
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(Record("Bag"), 1);
}

TEST_F(UpdateSessionsTest, DamagedSessionPutsBackWhatItCanAndListsTheRest) {
    m_site.Publish(Version1());
    Run(m_game);
    m_site.Publish(Version2());
    Run(m_game);
    const std::string kept = ListSessionFolders(m_game).back();
    // Removes Bag's kept copy of bag.lua from the newest session, so the undo cannot put that file
    // back.
    ASSERT_TRUE(platform::DeleteFileAt(kept + "/files/interface/Bag/bag.lua"));
    const auto undone = RollBackLastSession(m_program.Path(), m_game, false);
    ASSERT_TRUE(undone.ok()) << undone.error();
    // The undo still succeeds, restores the rest and lists the one lost path; bag.lua stays at
    // version 2.
    ASSERT_EQ(undone->missing.size(), 1u);
    EXPECT_NE(undone->missing[0].find("interface/Bag/bag.lua"), std::string::npos);
    EXPECT_EQ(Interface("Bag/bag.lua"), "bag v2");
    EXPECT_EQ(Interface("Bag/readme"), "readme v1");
    EXPECT_EQ(Interface("Meter/meter.lua"), "meter v1");

    // A journal that is not one: nothing happens at all.
    m_site.Publish(Version2());
    // The undo held Bag, so the hold is lifted before the run that makes a new session to damage.
    ASSERT_TRUE(settings::LiftHold(m_program.Path(), "Bag"));
    Run(m_game);
    const auto before = Snapshot(m_game);
    // Overwriting the newest session's journal must make the undo fail with the expected marker
    // text and change no file.
    ASSERT_TRUE(platform::WriteFileAtomically(
        ListSessionFolders(m_game).back() + "/" + std::string(kJournalFileName), "garbage"));
    const auto refused = RollBackLastSession(m_program.Path(), m_game, false);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("损坏"), std::string::npos) << refused.error();
    EXPECT_EQ(Snapshot(m_game), before);
}

TEST_F(UpdateSessionsTest, IsolatedAddonsComeBackAndStayTheirs) {
    m_site.Publish(Version1());
    Run(m_game);
    m_dir.WriteFile("game/interface/Foreign/f.lua", "foreign");
    m_dir.WriteFile("game/interface/Foreign/sub/g.lua", "deep");
    m_dir.WriteFile("game/interface/Other/o.lua", "other");
    const auto before = Snapshot(m_game);
    // With this setting, the next run moves folders the site does not publish from interface to
    // interface.obsoleted.
    settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kOtherPlug, 1);

    Run(m_game);
    EXPECT_FALSE(platform::PathExists(m_game + "/interface/Foreign"));
    bool told = false;
    for (const std::string& status : m_lastStatuses) {
        told = told || (status.find("Foreign") != std::string::npos &&
                        status.find("interface.obsoleted") != std::string::npos);
    }
    EXPECT_TRUE(told);
    const auto isolated = ListIsolatedAddons(m_game);
    // Both unknown folders are listed, Foreign first, with its two files counted, including the
    // one in sub/, and a positive move time.
    ASSERT_EQ(isolated.size(), 2u);
    EXPECT_EQ(isolated[0].name, "Foreign");
    EXPECT_EQ(isolated[0].files, 2);
    EXPECT_GT(isolated[0].movedAt, 0);

    // Over a folder that is there: refused, nothing moves.
    m_dir.WriteFile("game/interface/Other/new.lua", "new");
    const auto refused = RestoreIsolatedAddons(m_program.Path(), m_game, {});
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(platform::PathExists(m_game + "/interface.obsoleted/Foreign/f.lua"));
    ASSERT_TRUE(DeleteTree(m_game + "/interface/Other"));

    // With Other gone, both folders come back, named in the result in this order.
    const auto restored = RestoreIsolatedAddons(m_program.Path(), m_game, {});
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(*restored, (std::vector<std::string>{"Foreign", "Other"}));
    // Both sides get the "interface.obsoleted/" key, so the comparison holds whether or not the
    // emptied folder is listed.
    auto expected = before;
    expected["interface.obsoleted/"] = "";  // the emptied isolation folder stays
    auto now = Snapshot(m_game);
    now.emplace("interface.obsoleted/", "");
    EXPECT_EQ(now, expected);

    // Restored folders are recorded as kept, so a run with the setting still on leaves them.
    Run(m_game);
    EXPECT_EQ(Interface("Foreign/sub/g.lua"), "deep") << "kept add-ons are not isolated again";

    // Once Foreign is forgotten it is isolated again, while Other, still kept, stays.
    ASSERT_TRUE(settings::ForgetKeptAddon(m_program.Path(), "Foreign"));
    Run(m_game);
    EXPECT_FALSE(platform::PathExists(m_game + "/interface/Foreign"));
    EXPECT_TRUE(platform::PathExists(m_game + "/interface/Other"));
}

TEST_F(UpdateSessionsTest, UndoOfAnIsolation) {
    m_site.Publish(Version1());
    Run(m_game);
    m_dir.WriteFile("game/interface/Foreign/f.lua", "foreign");
    const auto before = Snapshot(m_game);
    Client client(m_program.Path());
    // The prompter's Isolate answer moves Foreign even though the isolation setting is off, and
    // the undo of that session moves it back.
    client.prompter.unknownAnswer = UnknownPluginsAnswer::Isolate;
    client.Start(m_game);
    ASSERT_FALSE(platform::PathExists(m_game + "/interface/Foreign"));
    const auto undone = RollBackLastSession(m_program.Path(), m_game, false);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_EQ(undone->movedBack, (std::vector<std::string>{"interface/Foreign"}));
    auto now = Snapshot(m_game);
    // The isolation folder may remain after the move back, so its key is dropped before comparing.
    now.erase("interface.obsoleted/");
    EXPECT_EQ(now, before);
}

// A kill at a table of moments of each command; the next command finishes
// or undoes what the killed one began.
class KillTest : public UpdateSessionsTest {
protected:
    // Version 1 is installed once and copied to a template, then version 2 is published. Each kill
    // case starts from the template at version 1 with version 2 on the server.
    void SetUp() override {
        UpdateSessionsTest::SetUp();
        m_site.Publish(Version1());
        Run(m_game);
        m_version1 = Snapshot(m_game);
        m_template = m_dir / "template";
        ASSERT_TRUE(CopyTree(m_game, m_template, false));
        m_site.Publish(Version2());
    }

    // A fresh game folder at version 1 and a program folder of its own.
    std::string FreshCase(TempDir& program) {
        // A static counter gives every case its own folder under m_dir. Its program folder gets
        // its own install settings so holds and sessions of cases do not mix.
        static int count = 0;
        const std::string game = m_dir / ("case" + std::to_string(++count));
        EXPECT_TRUE(CopyTree(m_template, game, false));
        m_site.WriteInstallSettings(program.Path());
        settings::WriteInt(settings::GameSetPath(program.Path()), settings::kParallelDownloads, 1);
        return game;
    }

    static int StepsOf(const std::function<void(const JournalStepHook&)>& work) {
        // Counts the journal steps of one uninterrupted run of the work.
        int steps = 0;
        work([&](const std::string&) { ++steps; });
        return steps;
    }

    // A spread of moments over n steps: the first, the last and between.
    static std::vector<int> Moments(int n) {
        // Candidates are kept only when in 1..n and larger than the last kept one. For n=10,
        // {1,2,2,5,7,9,10} gives 1,2,5,7,9,10; for n=3, {1,2,0,1,2,2,3} gives 1,2,3.
        std::vector<int> out;
        for (const int step : {1, 2, n / 4, n / 2, 3 * n / 4, n - 1, n}) {
            if (step >= 1 && step <= n && (out.empty() || out.back() < step)) {
                out.push_back(step);
            }
        }
        return out;
    }

    std::map<std::string, std::string> m_version1;
    std::map<std::string, std::string> m_version2;
    std::string m_template;
};

TEST_F(KillTest, UpdateKilledThenUndoneOrFinished) {
    std::map<std::string, std::string> version2;
    int steps = 0;
    {
        TempDir program;
        const std::string game = FreshCase(program);
        // A throwaway case measures the step count and the version 2 tree an unbroken update
        // leaves.
        steps = StepsOf([&](const JournalStepHook& hook) {
            Client client(program.Path(), hook);
            client.Start(game);
        });
        version2 = Snapshot(game);
    }
    // More than six steps are needed so the chosen moments spread over the update.
    ASSERT_GT(steps, 6);
    int kills = 0;
    for (const int moment : Moments(steps)) {
        // Each moment is tried twice: an undo after the kill must give back version 1, and a new
        // update must end at version 2.
        for (const bool undo : {true, false}) {
            SCOPED_TRACE(std::to_string(moment) + (undo ? " then rollback" : " then update"));
            TempDir program;
            const std::string game = FreshCase(program);
            // The moment never exceeds the measured steps, so the kill must come.
            ASSERT_TRUE(KilledAtStep(moment, [&](const JournalStepHook& hook) {
                Client client(program.Path(), hook);
                client.Start(game);
            }));
            ++kills;
            if (undo) {
                const auto undone = RollBackLastSession(program.Path(), game, false);
                ASSERT_TRUE(undone.ok()) << undone.error();
                EXPECT_TRUE(undone->Complete());
                EXPECT_EQ(Snapshot(game), m_version1);
            } else {
                Client client(program.Path());
                client.Start(game);
                EXPECT_EQ(Snapshot(game), version2);
            }
        }
    }
    // The kill count goes into gtest's recorded test properties as well as onto stdout.
    RecordProperty("kills", kills);
    std::printf("update killed at %d moments of %d steps, %d kills\n",
                static_cast<int>(Moments(steps).size()), steps, kills);
}

TEST_F(KillTest, RollbackKilledThenFinished) {
    // Builds the work for KilledAtStep and StepsOf: one undo of the last session with the step
    // hook passed through.
    const auto undo = [](const std::string& program, const std::string& game) {
        return [program, game](const JournalStepHook& hook) {
            (void)RollBackLastSession(program, game, false, hook);
        };
    };
    int steps = 0;
    {
        TempDir program;
        const std::string game = FreshCase(program);
        // The case is updated first so there is a session whose undo steps can be counted.
        Run(game);
        steps = StepsOf(undo(program.Path(), game));
    }
    ASSERT_GT(steps, 3);
    int kills = 0;
    for (const int moment : Moments(steps)) {
        SCOPED_TRACE(moment);
        TempDir program;
        const std::string game = FreshCase(program);
        {
            Client client(program.Path());
            client.Start(game);
        }
        // Sessions are counted before the killed undo, so the check below can tell that exactly
        // one session ended.
        const std::size_t sessions = ListSessionFolders(game).size();
        ASSERT_TRUE(KilledAtStep(moment, undo(program.Path(), game)));
        ++kills;
        // The second undo finishes the killed one and must reach version 1 with both holds
        // recorded.
        const auto undone = RollBackLastSession(program.Path(), game, false);
        ASSERT_TRUE(undone.ok()) << undone.error();
        EXPECT_EQ(Snapshot(game), m_version1);
        // Only the killed undo ended: the installation's session stays.
        EXPECT_EQ(ListSessionFolders(game).size(), sessions - 1);
        EXPECT_EQ(settings::ReadPluginHolds(program.Path()).size(), 2u);
    }
    std::printf("rollback killed at %d moments of %d steps\n", kills, steps);
}

TEST_F(KillTest, RestoreKilledThenFinished) {
    // Writes Alpha and Beta straight into the case's isolation folder; the case folder lies under
    // m_dir, so its leaf name is the path m_dir writes to.
    const auto isolate = [this](const std::string& game) {
        for (const char* name : {"Alpha", "Beta"}) {
            m_dir.WriteFile(platform::LeafNameOf(game) + "/interface.obsoleted/" + name + "/x.lua",
                            name);
        }
    };
    int kills = 0;
    for (const int moment : {1, 2, 3, 4}) {
        SCOPED_TRACE(moment);
        TempDir program;
        const std::string game = FreshCase(program);
        isolate(game);
        ASSERT_TRUE(KilledAtStep(moment, [&](const JournalStepHook& hook) {
            (void)RestoreIsolatedAddons(program.Path(), game, {}, hook);
        }));
        ++kills;
        // Nothing is lost at any moment: every file is in one place or the other.
        EXPECT_EQ(platform::ReadWholeFile(game + "/interface/Alpha/x.lua")
                      .value_or(platform::ReadWholeFile(game + "/interface.obsoleted/Alpha/x.lua")
                                    .value_or("")),
                  "Alpha");
        const auto restored = RestoreIsolatedAddons(program.Path(), game, {});
        // Only for moments 1 to 3 must the second restore succeed. At every moment both folders
        // end up in interface and both names are recorded as kept.
        if (moment < 4) {
            ASSERT_TRUE(restored.ok()) << restored.error();
        }
        EXPECT_EQ(platform::ReadWholeFile(game + "/interface/Alpha/x.lua").value_or(""), "Alpha");
        EXPECT_EQ(platform::ReadWholeFile(game + "/interface/Beta/x.lua").value_or(""), "Beta");
        EXPECT_EQ(settings::ReadKeptAddons(program.Path()),
                  (std::vector<std::string>{"Alpha", "Beta"}));
    }
    std::printf("restore killed at %d moments\n", kills);
}

TEST(SessionJournalTest, LinesReadBackAndACutLineIsAbsent) {
    // The fields hold a tab, a percent sign, a newline and raw bytes above 0x7F, and each must
    // read back unchanged after formatting.
    const std::vector<JournalLine> lines = {
        {JournalStep::Started, "1765000000", "", ""},
        {JournalStep::Replaced, "interface/a\tb/c%d\ne.lua", "", ""},
        {JournalStep::Moved, "interface/X", "interface.obsoleted/X", ""},
        {JournalStep::Version, "\xB1\xB3\xB0\xFC", "", "7"},
    };
    std::string text = JournalHeader();
    for (const JournalLine& line : lines) {
        text += FormatJournalLine(line);
    }
    const std::string whole = text;
    // An unterminated last line, as a kill mid-write leaves, is dropped rather than failing the
    // parse.
    text += "added\tinterface/cut";  // a kill in the middle of a write
    const auto parsed = ParseJournal(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed->size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ((*parsed)[i].step, lines[i].step);
        EXPECT_EQ((*parsed)[i].a, lines[i].a);
        EXPECT_EQ((*parsed)[i].b, lines[i].b);
        EXPECT_EQ((*parsed)[i].c, lines[i].c);
    }
    // Each bad input must fail the parse: no header, an unknown step, a bad percent escape, and a
    // line with too few tab-separated fields.
    for (const std::string& bad : {std::string("garbage"), whole + "nonsense\t\t\t\n",
                                   whole + "added\t%G1\t\t\n", whole + "added\tx\n"}) {
        EXPECT_FALSE(ParseJournal(bad).ok()) << bad;
    }
}

TEST(SessionJournalTest, PathsNeverLeaveTheirRoot) {
    struct Case {
        std::string relative;
        bool below;
    };
    // Only clean relative paths are accepted. Rejected: empty, absolute, "..", ".", an empty
    // segment and a trailing slash.
    const Case cases[] = {
        {"interface/a.lua", true}, {"interface/sub/a.lua", true}, {"", false},
        {"/etc/passwd", false},    {"interface/../x", false},     {"./x", false},
        {"a//b", false},           {"interface/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathBelow("/g", c.relative).has_value(), c.below) << c.relative;
    }
    EXPECT_EQ(RelativeBelow("/g", "/g/interface/a.lua"), "interface/a.lua");
    // "/gx/a" shares the text prefix "/g" but not a whole folder, so it is not below "/g"; neither
    // is a path that climbs out with "..".
    EXPECT_FALSE(RelativeBelow("/g", "/gx/a").has_value());
    EXPECT_FALSE(RelativeBelow("/g", "/g/../a").has_value());
}

}  // namespace
}  // namespace kaldra
