// Play first in the main form's controller: the start-up's update waits for
// the game and then runs, the button asks, and the cap follows the choice.
// Plugins come from real nginx; whether the game runs is scripted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "config/LocalSettings.h"
#include "platform/PrivateProfile.h"
#include "support/fakes/RecordingFakes.h"
#include "update/MainFormController.h"
#include "update/PluginSiteKit.h"
#include "update/StartupFetch.h"
#include "update/UpdateRun.h"

namespace kaldra {
namespace {

using test::PluginSite;
using test::SitePlugin;

// The two plugins SetUp publishes; Installed() is compared against PluginSite::Expected of this
// same list.
std::vector<SitePlugin> Plugins() {
    return {
        {51, "Frames", 2, false, "框体", {{"f.lua.zip", "frames"}}},
        {52, "Bags", 3, false, "背包", {{"b.lua.zip", "bags"}}},
    };
}

class PlayFirstControllerTest : public ::testing::Test {
protected:
    // Order matters: the site and install settings come first, then the game-set rates (5000 KiB
    // normally, 300 while playing, which the tests read back from RateKiB()), then the controller.
    // FetchStartupSettings must succeed before any Initialise.
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_site.Publish(Plugins(), "说明");
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
        const std::string gameSet = settings::GameSetPath(m_program.Path());
        ASSERT_TRUE(platform::WritePrivateProfileString("Update", "MaxRateKiB", "5000", gameSet));
        ASSERT_TRUE(
            platform::WritePrivateProfileString("Update", "PlayingRateKiB", "300", gameSet));

        m_state.programFolder = m_program.Path();
        // The game runs for as many looks as m_runningLooks says.
        m_state.game.SetProbe(
            [this](const std::string& folder, const std::optional<platform::ProcessIdentity>&)
                -> std::optional<platform::GameProcess> {
                EXPECT_EQ(folder, m_game);
                ++m_looks;
                if (m_runningLooks > 0) {
                    --m_runningLooks;
                    return platform::GameProcess{4242, platform::GameProcessSign::Executable,
                                                 m_game + "/bin/game"};
                }
                return std::nullopt;
            });
        // No real sleep happens: the milliseconds are only summed, and onSleep lets a test act in
        // the middle of a wait.
        m_effects.sleep = [this](std::uint32_t ms) {
            m_slept += ms;
            if (onSleep) {
                onSleep();
            }
        };
        // A no-op, so the controller cannot end the test process.
        m_effects.exitProcess = [](int) {};
        m_controller = std::make_unique<MainFormController>(m_state, m_view, m_prompter, m_effects);
        ASSERT_EQ(FetchStartupSettings(m_state.programFolder, m_state.startup, [](std::uint32_t) {})
                      .outcome,
                  StartupOutcome::Done);
    }

    // verlist.ini is removed so the result compares with the published plugin files alone. An
    // empty map means nothing was installed.
    std::map<std::string, std::string> Installed() const {
        auto files = test::FilesOf(m_game + "/interface");
        files.erase("verlist.ini");
        return files;
    }
    // True if the text was shown as a status at any point, not only the latest one.
    bool Showed(const std::string& text) const {
        return std::find(m_view.statuses.begin(), m_view.statuses.end(), text) !=
               m_view.statuses.end();
    }

    PluginSite m_site;
    test::TempDir m_program;
    test::TempDir m_gameDir;
    std::string m_game;
    ClientState m_state;
    test::RecordingView m_view;
    test::RecordingPrompter m_prompter;
    SystemEffects m_effects;
    std::unique_ptr<MainFormController> m_controller;
    std::atomic<int> m_runningLooks{0};
    std::atomic<int> m_looks{0};
    std::uint64_t m_slept = 0;
    std::function<void()> onSleep;
};

TEST_F(PlayFirstControllerTest, TheStartUpdateWaitsForTheGameThenRunsAtTheUsualCap) {
    m_runningLooks = 3;
    // Three looks see the game, so Initialise waits, sleeping between looks, before it updates.
    // The game is gone by then, so the normal 5000 cap applies and no prompt is raised.
    const RunReport report = m_controller->Initialise(m_game);
    EXPECT_EQ(report.outcome, RunOutcome::Updated);
    EXPECT_EQ(m_view.statuses.front(), kStatusWaitingForGame);
    // The view is told once that the wait started (true) and once that it ended (false).
    EXPECT_EQ(m_view.gameWaits, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_runningLooks, 0);
    EXPECT_GE(m_slept, 2 * kGameCheckIntervalMs);
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
    EXPECT_EQ(m_controller->RateKiB(), 5000U);
    EXPECT_TRUE(m_prompter.asked.empty());
}

// The shutdown and the update button (whose own request then asks) end a
// wait; no update runs from it.
TEST_F(PlayFirstControllerTest, AWaitEndsWithoutAnUpdateWhenStoppedOrPressed) {
    const std::function<void(MainFormController&)> enders[] = {
        [](MainFormController& c) { EXPECT_TRUE(c.EndWait()); },
        [](MainFormController& c) { c.StopEngines(); },
    };
    // No wait is under way yet, so there is nothing to end.
    EXPECT_FALSE(m_controller->EndWait());
    for (const auto& end : enders) {
        // The game never stops, so only the ender called from onSleep can end the wait.
        m_runningLooks = 1000000;
        m_view.gameWaits.clear();
        onSleep = [&] {
            EXPECT_TRUE(m_controller->Waiting());
            end(*m_controller);
        };
        const RunReport report = m_controller->Initialise(m_game);
        EXPECT_EQ(report.outcome, RunOutcome::Stopped);
        EXPECT_TRUE(Showed(kStatusWaitingForGame));
        EXPECT_EQ(m_view.gameWaits, (std::vector<bool>{true, false}));
        EXPECT_FALSE(m_controller->Waiting());
        EXPECT_FALSE(platform::PathExists(m_game + "/interface/Frames"));
    }
}

// Neither policy shows the waiting status, unlike the controller as constructed in the first test.
TEST_F(PlayFirstControllerTest, WhatTheStartUpdateDoesWhileTheGameRuns) {
    struct Case {
        WhilePlaying policy;
        RunOutcome outcome;
        bool installed;
        std::uint32_t rate;
    };
    // Refuse must come first: the fixture's game folder carries over between cases, so an earlier
    // Update case would leave files installed.
    const Case cases[] = {
        {WhilePlaying::Refuse, RunOutcome::GameRunning, false, 5000},
        {WhilePlaying::Update, RunOutcome::Updated, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        m_runningLooks = 1000000;
        m_controller->SetWhilePlaying(c.policy);
        EXPECT_EQ(m_controller->Initialise(m_game).outcome, c.outcome);
        EXPECT_EQ(!Installed().empty(), c.installed);
        if (c.installed) {
            EXPECT_EQ(m_controller->RateKiB(), c.rate);
        }
        EXPECT_FALSE(Showed(kStatusWaitingForGame));
        EXPECT_TRUE(m_prompter.asked.empty());
    }
}

TEST_F(PlayFirstControllerTest, TheButtonAsksAndGoesAheadOnlyOnYes) {
    m_controller->SetWhilePlaying(WhilePlaying::Refuse);
    m_runningLooks = 1000000;
    // With Refuse and the game running, the start-up run installs nothing, which is the state the
    // button is then pressed in.
    ASSERT_EQ(m_controller->Initialise(m_game).outcome, RunOutcome::GameRunning);

    m_prompter.yesNoAnswer = PromptAnswer::No;
    // A No answer leaves the outcome as GameRunning, and nothing gets installed.
    EXPECT_EQ(m_controller->OnUpdateButton().outcome, RunOutcome::GameRunning);
    ASSERT_EQ(m_prompter.asked.size(), 1U);
    EXPECT_NE(m_prompter.asked[0].find(kGameRunningQuestion), std::string::npos);
    EXPECT_TRUE(Installed().empty());

    m_prompter.yesNoAnswer = PromptAnswer::Yes;
    // A Yes answer installs while the game runs, so the playing cap of 300 applies.
    EXPECT_EQ(m_controller->OnUpdateButton().outcome, RunOutcome::Updated);
    EXPECT_EQ(m_prompter.asked.size(), 2U);
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
    EXPECT_EQ(m_controller->RateKiB(), 300U);

    // Without the game nobody is asked.
    m_runningLooks = 0;
    // The game is no longer running, so the button updates without asking and the count stays at
    // 2.
    m_controller->OnUpdateButton();
    EXPECT_EQ(m_prompter.asked.size(), 2U);
}

}  // namespace
}  // namespace kaldra
