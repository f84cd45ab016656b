/*
 * Maps errno, read right after a failed call, to a FileError: quota and file-size limits count as
 * DiskFull, and a read-only file system counts as NoPermission.
 */
#include <cerrno>

#include "platform/FileErrorCause.h"

namespace kaldra::platform {

FileError CauseOfLastSystemError() {
    switch (errno) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileError::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileError::NoPermission;
        default:
            return FileError::Other;
    }
}

}  // namespace kaldra::platform
