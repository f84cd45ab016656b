#include "platform/FileError.h"

#include <windows.h>

namespace kaldra::platform {
namespace {

thread_local FileError t_lastFileError = FileError::None;

}  // namespace

FileError LastFileError() {
    return t_lastFileError;
}

void ClearLastFileError() {
    t_lastFileError = FileError::None;
}

void RememberFileError() {
    switch (::GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            t_lastFileError = FileError::DiskFull;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            t_lastFileError = FileError::NoPermission;
            break;
        default:
            // A failure that follows from an earlier one (no folder, so no
            // file in it) must not hide the cause the player can act on.
            if (t_lastFileError == FileError::None) {
                t_lastFileError = FileError::Other;
            }
            break;
    }
}

}  // namespace kaldra::platform
