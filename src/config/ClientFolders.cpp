/*
 * Decides where the client writes its files and where the installation files come from, then
 * prepares those folders. FindClientFolders gathers facts from the process and passes them to
 * DecideClientFolders, which depends only on those facts and their fileExists callback.
 * PrepareClientFolders then creates the per-user folder and links InstallSet.ini and
 * PartnerSet.ini into it. The portable layout uses one folder for both roles and needs no
 * preparation.
 */
#include "config/ClientFolders.h"

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/ProcessInfo.h"
#include "platform/UserDataFolder.h"

namespace kaldra {
namespace {

std::string WithSeparator(std::string folder) {
    // An empty folder stays empty rather than becoming a bare separator.
    if (!folder.empty() && folder.back() != platform::kPathSeparator) {
        folder.push_back(platform::kPathSeparator);
    }
    return folder;
}

bool IsAbsolute(const std::string& path) {
    return platform::IsAbsolutePath(path);
}

// <prefix>/share/<name>/ for a program in <prefix>/bin/.
std::string ShareFolderFor(const std::string& executableFolder) {
    std::string trimmed = executableFolder;
    // Trailing separators are trimmed, but a one-character root is kept: "/usr/bin/" becomes
    // "/usr/bin", whose parent "/usr" gives "/usr/share/kaldra-morvik/".
    while (trimmed.size() > 1 && trimmed.back() == platform::kPathSeparator) {
        trimmed.pop_back();
    }
    const std::string prefix = platform::ParentFolderOf(trimmed);
    return WithSeparator(
        platform::JoinPath(platform::JoinPath(prefix, "share"), kClientFolderName));
}

std::string PerUserFolder(const ClientFolderFacts& facts) {
    // Tried in order: the system's data folder, then XDG_DATA_HOME, then HOME/.local/share; with
    // none absolute the result is "", and PrepareClientFolders then returns false.
    if (IsAbsolute(facts.systemDataFolder)) {
        return WithSeparator(platform::JoinPath(facts.systemDataFolder, kClientFolderName));
    }
    // Relative values are invalid by the XDG rules and must be ignored.
    if (IsAbsolute(facts.xdgDataHome)) {
        return WithSeparator(platform::JoinPath(facts.xdgDataHome, kClientFolderName));
    }
    if (IsAbsolute(facts.home)) {
        return WithSeparator(
            platform::JoinPath(platform::JoinPath(facts.home, ".local/share"), kClientFolderName));
    }
    return {};
}

}  // namespace

ClientFolders DecideClientFolders(const ClientFolderFacts& facts) {
    const std::string exeFolder = WithSeparator(facts.executableFolder);
    auto has = [&](const std::string& folder) {
        // A missing fileExists callback counts as the file being absent.
        return facts.fileExists &&
               facts.fileExists(platform::JoinPath(folder, install::kInstallSetFile));
    };
    // Portable requires both a writable folder and InstallSet.ini there; either one alone gives
    // the installed layout.
    if (facts.executableFolderWritable && has(exeFolder)) {
        return {ClientLayout::Portable, exeFolder, exeFolder};
    }
    ClientFolders folders;
    folders.layout = ClientLayout::Installed;
    folders.programFolder = PerUserFolder(facts);
    // A system that names the user's data folder has no /etc or share tree:
    // its installer puts the maker's files beside the program.
    if (!facts.systemDataFolder.empty()) {
        folders.installFolder = exeFolder;
        return folders;
    }
    // The administrator's copy first, then one shipped beside a read-only
    // program, then the package's.
    const std::string etc = WithSeparator(platform::JoinPath("/etc", kClientFolderName));
    const std::string share = ShareFolderFor(exeFolder);
    // When no candidate has InstallSet.ini, the share folder is still chosen, so the path is never
    // empty.
    folders.installFolder = has(etc) ? etc : has(exeFolder) ? exeFolder : share;
    return folders;
}

ClientFolders PortableFolders(std::string folder) {
    folder = WithSeparator(std::move(folder));
    return {ClientLayout::Portable, folder, folder};
}

ClientFolders FindClientFolders() {
    ClientFolderFacts facts;
    facts.executableFolder = platform::ExecutableFolder();
    facts.executableFolderWritable = platform::IsWritableFolder(facts.executableFolder);
    facts.xdgDataHome = platform::EnvironmentValue("XDG_DATA_HOME");
    facts.home = platform::EnvironmentValue("HOME");
    facts.systemDataFolder = platform::SystemUserDataFolder();
    facts.fileExists = [](const std::string& path) { return platform::FileExists(path); };
    return DecideClientFolders(facts);
}

bool PrepareClientFolders(const ClientFolders& folders) {
    if (folders.programFolder.empty()) {
        return false;
    }
    if (folders.layout == ClientLayout::Portable) {
        return true;
    }
    if (!platform::CreatePrivateFolders(folders.programFolder)) {
        return false;
    }
    for (const std::string_view name : {install::kInstallSetFile, settings::kPartnerSetFile}) {
        const std::string source = platform::JoinPath(folders.installFolder, name);
        const std::string link = platform::JoinPath(folders.programFolder, name);
        // Nothing is linked when the installation has no such file, or when the program folder's
        // entry already is that file.
        if (platform::FileExists(source) && !platform::IsSameFile(source, link)) {
            // A failed link reads as a missing file: every key keeps its default.
            platform::PointLinkAt(link, source);
        }
    }
    return true;
}

}  // namespace kaldra
