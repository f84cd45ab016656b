/*
 * Asks the shell for the roaming application data folder, creating it when absent, and returns it
 * as UTF-8 with '/' separators, or "" when the call fails. The shell's buffer is freed on every
 * path.
 */
#include "platform/UserDataFolder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/Win32Text.h"

namespace kaldra::platform {

std::string SystemUserDataFolder() {
    PWSTR path = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path);
    std::string folder = result == S_OK && path != nullptr ? win32::Utf8Path(path) : std::string();
    ::CoTaskMemFree(path);
    return folder;
}

std::string_view MissingUserDataFolderHint() {
    return "the user's application data folder is unknown";
}

}  // namespace kaldra::platform
