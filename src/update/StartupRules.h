#pragma once
// The start-up rules that need no window: where the program lives, whether it
// runs under its own name, the single-instance lock and the version file that
// other programs read. The GUI runs them before it creates anything; tests
// call them with their own executable paths and folders.

#include <memory>
#include <string>
#include <string_view>

#include "platform/InstanceLock.h"

namespace kaldra {

inline constexpr std::string_view kInstanceLockName = "KaldraMorvikcj";

// The folder of the executable, ending with the path separator.
std::string ProgramFolderOf(std::string_view executablePath);

enum class NameDecision {
    Continue,    // this process goes on
    StartOther,  // start the program file beside us and end
};

// The executable name rule as a pure decision. Only the file's own name
// counts, not its folder. Where the folder ignores case, a name that differs
// only in case is this very file, and starting it would start ourselves.
NameDecision DecideExecutableName(std::string_view executablePath, std::string_view ownName,
                                  bool folderIgnoresCase, bool ownFileExists);

enum class NameRuleResult {
    Continue,
    Restarted,  // ProgramFolder + own name was started; end this process
};

// Applies the rule with the file system: starts programFolder + ownName
// (argument vector, no shell, working folder programFolder) when asked to.
// If that start fails, this process goes on rather than leave the player with
// nothing running.
NameRuleResult ApplyExecutableNameRule(std::string_view executablePath,
                                       const std::string& programFolder,
                                       const std::string& ownName);

// ver.ini: [u] v = the build number and [MMCS] MMCS = "0", at every start.
// False when either write failed; start-up goes on regardless.
bool WriteVersionFile(const std::string& programFolder);

enum class StartupRulesOutcome {
    Run,         // show the main window
    EndQuietly,  // another copy was started, or another instance runs: exit 0
};

struct StartupResult {
    StartupRulesOutcome outcome = StartupRulesOutcome::EndQuietly;
    std::string programFolder;
    // Held until the process ends.
    std::unique_ptr<platform::InstanceLock> instanceLock;
    bool versionFileWritten = false;
};

// Runs the rules in their order: name rule (beside the executable), lock,
// ver.ini (in the program folder). The first rule that ends the process
// leaves the later ones undone.
StartupResult RunStartupRules(std::string_view executablePath, const std::string& programFolder,
                              const std::string& ownName);
// The portable layout: the program folder is the executable's.
StartupResult RunStartupRules(std::string_view executablePath, const std::string& ownName);

}  // namespace kaldra
