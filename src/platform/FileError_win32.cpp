/*
 * Maps GetLastError to a FileError. The value must be read right after the failing call, before
 * another Windows call replaces it.
 */
#include <windows.h>

#include "platform/FileErrorCause.h"

namespace kaldra::platform {

FileError CauseOfLastSystemError() {
    switch (::GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return FileError::DiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        // A file that is held open or locked by another process is reported as NoPermission, not
        // Other.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileError::NoPermission;
        default:
            return FileError::Other;
    }
}

}  // namespace kaldra::platform
