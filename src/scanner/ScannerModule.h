#pragma once
// Calls into the outside scanner library: an update, a scan when the user
// wants one, and the switch for reporting unknown files.

#include <string>
#include <string_view>

namespace kaldra {

inline constexpr std::string_view kScannerLibraryFile = "bkgameembed.dll";
inline constexpr std::string_view kScannerProgramFile = "beikescan-morvik.exe";

// Uses of the library.
enum class ScannerUse {
    Startup,  // quick scan at start
    Manual,   // full scan on the user's command
};

// True when both scanner files are in the program folder.
bool ScannerFilesPresent(const std::string& programFolder);

// Loads the library from the program folder by its full path, calls its
// exports that exist (BackgroundUpdate; MiniScan or FullScan when FastCheck
// is 1; GetSettings then SetSettings with the report switch on when
// AutoUpload is 1), and unloads it. Does nothing when a scanner file is
// missing or the library cannot be loaded. Synchronous: a scan holds the
// calling thread.
void RunScannerModule(const std::string& programFolder, ScannerUse mode);

}  // namespace kaldra
