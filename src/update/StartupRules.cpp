/*
 * Runs the start-up rules that need no window, in order: the executable-name rule, the
 * single-instance lock and the version file. DecideExecutableName is the pure decision, and
 * ApplyExecutableNameRule feeds it with facts from the file system. RunStartupRules stops at the
 * first rule that ends the process and returns the lock in its result for the caller to hold.
 */
#include "update/StartupRules.h"

#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ProcessInfo.h"

namespace kaldra {
namespace {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z are folded, so "Update.EXE" equals "update.exe" while the bytes of
        // multibyte names must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ProgramFolderOf(std::string_view executablePath) {
    return platform::ParentFolderOf(executablePath);
}

NameDecision DecideExecutableName(std::string_view executablePath, std::string_view ownName,
                                  bool folderIgnoresCase, bool ownFileExists) {
    const std::string leaf = platform::LeafNameOf(executablePath);
    // An exact name match always continues, whatever the folder's case rule.
    if (leaf == ownName) {
        return NameDecision::Continue;
    }
    if (folderIgnoresCase && EqualIgnoringAsciiCase(leaf, ownName)) {
        return NameDecision::Continue;
    }
    // A different name leads to starting the own file only when that file exists; otherwise this
    // copy keeps running under its other name.
    return ownFileExists ? NameDecision::StartOther : NameDecision::Continue;
}

NameRuleResult ApplyExecutableNameRule(std::string_view executablePath,
                                       const std::string& programFolder,
                                       const std::string& ownName) {
    const std::string own = platform::JoinPath(programFolder, ownName);
    const NameDecision decision =
        DecideExecutableName(executablePath, ownName, platform::FolderIgnoresCase(programFolder),
                             platform::FileExists(own));
    // A failed detached start falls through to Continue.
    if (decision == NameDecision::StartOther && platform::StartDetached({own}, programFolder)) {
        return NameRuleResult::Restarted;
    }
    return NameRuleResult::Continue;
}

bool WriteVersionFile(const std::string& programFolder) {
    const std::string file = settings::VerPath(programFolder);
    // Both writes happen before their results are combined, so a failed build write does not skip
    // the counter.
    const bool build = settings::WriteText(file, settings::kVerBuild, kClientBuild);
    const bool counter = settings::WriteText(file, settings::kVerScannerCount, "0");
    return build && counter;
}

StartupResult RunStartupRules(std::string_view executablePath, const std::string& ownName) {
    return RunStartupRules(executablePath, ProgramFolderOf(executablePath), ownName);
}

StartupResult RunStartupRules(std::string_view executablePath, const std::string& programFolder,
                              const std::string& ownName) {
    StartupResult result;
    result.programFolder = programFolder;
    // The program file sits beside the executable even when the client's own
    // files live in a per-user folder.
    if (ApplyExecutableNameRule(executablePath, ProgramFolderOf(executablePath), ownName) ==
        NameRuleResult::Restarted) {
        // The outcome stays EndQuietly, no lock is taken and ver.ini is left untouched.
        return result;
    }
    result.instanceLock = platform::InstanceLock::TryAcquire(std::string(kInstanceLockName));
    if (!result.instanceLock) {
        // Another instance holds the lock, so the result is EndQuietly and ver.ini is not written.
        return result;
    }
    // A failed write is only recorded; the outcome becomes Run regardless.
    result.versionFileWritten = WriteVersionFile(result.programFolder);
    result.outcome = StartupRulesOutcome::Run;
    return result;
}

}  // namespace kaldra
