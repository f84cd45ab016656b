#include "platform/FileError.h"

#include "platform/FileErrorCause.h"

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
    const FileError cause = CauseOfLastSystemError();
    if (cause != FileError::Other) {
        t_lastFileError = cause;
    } else if (t_lastFileError == FileError::None) {
        // A failure that follows from an earlier one (no folder, so no file
        // in it) must not hide the cause the player can act on.
        t_lastFileError = FileError::Other;
    }
}

}  // namespace kaldra::platform
