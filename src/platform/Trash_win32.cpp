#include "platform/Trash.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {

std::string HomeTrashFolder() {
    // The recycle bin is the shell's, one per drive: it has no folder of
    // ours to name.
    return {};
}

bool MoveToTrash(const std::string& path) {
    if (!win32::IsAbsoluteWindowsPath(path) || !PathExists(path)) {
        return false;
    }
    // The shell wants a list ended by two nulls.
    std::wstring from = win32::WidePath(path);
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Into the recycle bin, never deleted outright: without it (a drive with
    // no bin) the shell would delete, so that is refused too.
    operation.fFlags =
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    const int rc = ::SHFileOperationW(&operation);
    return rc == 0 && !operation.fAnyOperationsAborted && !PathExists(path);
}

}  // namespace kaldra::platform
