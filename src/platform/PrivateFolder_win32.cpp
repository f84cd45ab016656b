#include "platform/PrivateFolder.h"

#include <windows.h>

#include <sddl.h>

#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// Owner-only from the start: a protected access list granting the creator
// alone full control (inherited by what is made inside).
bool CreateOwnerOnlyFolder(const std::string& path) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "D:P" protected list, "OICI" inherited by files and folders, "FA" full
    // access, "OW" the owner.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", 1,
                                                                &descriptor, nullptr)) {
        return ::CreateDirectoryW(win32::WidePath(path).c_str(), nullptr) != 0;
    }
    attributes.lpSecurityDescriptor = descriptor;
    const bool ok = ::CreateDirectoryW(win32::WidePath(path).c_str(), &attributes) != 0;
    ::LocalFree(descriptor);
    return ok;
}

}  // namespace

bool CreatePrivateFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (IsFolder(path)) {
        // Under the user's own profile folders the inherited list already
        // shuts others out; an existing folder is left as it is.
        return true;
    }
    std::string trimmed = path;
    while (trimmed.size() > 3 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
        trimmed.pop_back();
    }
    const std::string parent = ParentFolderOf(trimmed);
    if (!parent.empty() && parent.size() > 3 && !IsFolder(parent) && !CreateFolders(parent)) {
        return false;
    }
    return CreateOwnerOnlyFolder(trimmed) || IsFolder(trimmed);
}

}  // namespace kaldra::platform
