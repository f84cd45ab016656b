#pragma once
// The system's side of FileError: what its last error value says, read by
// the OS file (errno, or GetLastError on Windows).

#include "platform/FileError.h"

namespace kaldra::platform {

// DiskFull, NoPermission, or Other for any cause without a name.
FileError CauseOfLastSystemError();

}  // namespace kaldra::platform
