#include "platform/FileError.h"

#include <cerrno>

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
    switch (errno) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            t_lastFileError = FileError::DiskFull;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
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
