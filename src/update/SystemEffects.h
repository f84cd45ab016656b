#pragma once
// What the update layer does to the process and the machine, held so a test
// can watch it instead of suffering it: the pauses, the end of the process,
// the flush of written files, and the steps of a session's journal.

#include <cstdint>
#include <functional>
#include <string>

namespace kaldra {

struct SystemEffects {
    // Empty: no pause at all.
    std::function<void(std::uint32_t ms)> sleep;
    // Ends the process at once (the self-update); tests record it instead.
    std::function<void(int exitCode)> exitProcess;
    // Puts the files written below a folder on disk; false when it could
    // not. Empty: the real flush of the folder's file system.
    std::function<bool(const std::string& folder)> syncFiles;
    // Called after each step of an update session's journal is on its way
    // to disk: tests end the process there to prove that every moment can
    // be finished or undone. Empty in the client.
    std::function<void(const std::string& step)> journalStep;

    // The real pauses and exit.
    static SystemEffects Real();

    void Sleep(std::uint32_t ms) const {
        if (sleep) {
            sleep(ms);
        }
    }
    bool SyncFiles(const std::string& folder) const;
};

}  // namespace kaldra
