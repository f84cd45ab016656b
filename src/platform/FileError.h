#pragma once
// Why the calling thread's file writes failed since it last cleared this,
// in the terms a player can act on: the stand-in for the last-error value
// the Windows file calls leave behind. Only failures set it, so a caller
// clears it before the work it may have to explain and reads it once that
// work failed. A full disk or a refusal, once seen, is not replaced by a
// failure of no named cause that follows from it.

namespace kaldra::platform {

enum class FileError {
    None,          // no write failed since the last clear
    DiskFull,      // no space left (or the quota is used up)
    NoPermission,  // refused: no write permission, or a read-only file system
    Other,
};

FileError LastFileError();
void ClearLastFileError();
// For this layer's own files, right after a system call failed: keeps its
// cause for LastFileError.
void RememberFileError();

}  // namespace kaldra::platform
