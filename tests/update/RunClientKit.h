#pragma once
// One start of the client in the test's process, as the window client makes
// it: its own state, recording view and prompter, and the main form. Syncs
// go to the disk unless a test says otherwise.

#include <functional>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "support/fakes/RecordingFakes.h"
#include "update/ClientState.h"
#include "update/MainFormController.h"
#include "update/StartupFetch.h"

namespace kaldra::test {

// One start of the client: its own state, view, prompter and main form.
struct Client {
    explicit Client(const std::string& programFolder) {
        state.programFolder = programFolder;
        SystemEffects effects;
        effects.sleep = [](std::uint32_t) {};
        effects.exitProcess = [this](int) { ++exits; };
        effects.syncFiles = [this](const std::string& folder) {
            return onSync ? onSync(folder) : platform::SyncFileSystemOf(folder);
        };
        controller = std::make_unique<MainFormController>(state, view, prompter, effects);
    }
    ~Client() { controller.reset(); }

    // Start-up fetch, the form's initialisation, every worker finished.
    void Start(const std::string& gameFolder) {
        FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
        lastRun = controller->Initialise(gameFolder);
    }
    void PressUpdate() { lastRun = controller->OnUpdateButton(); }

    ClientState state;
    RecordingView view;
    RecordingPrompter prompter;
    int exits = 0;
    // What the last start or button press reported.
    RunReport lastRun;
    std::function<bool(const std::string&)> onSync;
    std::unique_ptr<MainFormController> controller;
};

}  // namespace kaldra::test
