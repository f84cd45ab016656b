#include "platform/Desktop.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {

std::string UserDesktopFolder() {
    PWSTR path = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_CREATE, nullptr, &path) != S_OK) {
        ::CoTaskMemFree(path);
        return {};
    }
    std::string folder = win32::Utf8Path(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace kaldra::platform
