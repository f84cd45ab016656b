/*
 * Loads the scanner library by full path from the program folder, but only when both scanner files
 * are there. It calls the exports in a fixed order: BackgroundUpdate, then a scan when the game
 * settings' FastCheck is 1, then the settings exchange when AutoUpload is 1. An export the library
 * lacks is skipped, not treated as an error.
 */
#include "scanner/ScannerModule.h"

#include <cstdint>

#include "config/LocalSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"

namespace kaldra {
namespace {

// Every export takes one argument and its result is not used.
using ScanExport = int (*)(std::int32_t);
using SettingsExport = int (*)(void*);

// Passed unchanged to every scan export.
constexpr std::int32_t kScanArgument = 100;
constexpr std::uint32_t kSettingsBlockSize = 16;
constexpr std::size_t kReportSwitchWord = 3;

// Writes value little-endian into the given 4-byte slot: 16 in word 0 gives the bytes 10 00 00 00
// in hex.
void PutWord(unsigned char* block, std::size_t word, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        block[4 * word + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void CallScan(const platform::DynamicLibrary& library, const char* name) {
    if (const auto call = reinterpret_cast<ScanExport>(library.Find(name))) {
        call(kScanArgument);
    }
}

}  // namespace

bool ScannerFilesPresent(const std::string& programFolder) {
    return platform::FileExists(platform::JoinPath(programFolder, kScannerLibraryFile)) &&
           platform::FileExists(platform::JoinPath(programFolder, kScannerProgramFile));
}

void RunScannerModule(const std::string& programFolder, ScannerUse mode) {
    if (!ScannerFilesPresent(programFolder)) {
        return;
    }
    const auto library =
        platform::DynamicLibrary::Load(platform::JoinPath(programFolder, kScannerLibraryFile));
    if (!library) {
        return;
    }
    CallScan(*library, "BackgroundUpdate");

    const std::string gameSet = settings::GameSetPath(programFolder);
    if (settings::ReadInt(gameSet, settings::kScannerFastCheck) == 1) {
        // Any use other than Startup gets the full scan.
        if (mode == ScannerUse::Startup) {
            CallScan(*library, "MiniScan");
        } else {
            CallScan(*library, "FullScan");
        }
    }

    if (settings::ReadInt(gameSet, settings::kScannerAutoUpload) == 1) {
        const auto getSettings = reinterpret_cast<SettingsExport>(library->Find("GetSettings"));
        const auto setSettings = reinterpret_cast<SettingsExport>(library->Find("SetSettings"));
        if (getSettings != nullptr && setSettings != nullptr) {
            // Four 32-bit little-endian words: the size, two of the library's
            // own, the report switch.
            alignas(8) unsigned char block[kSettingsBlockSize] = {};
            PutWord(block, 0, kSettingsBlockSize);
            // GetSettings fills the library's own words first, so SetSettings gets them back
            // unchanged, with only word 3 set to 1.
            getSettings(block);
            PutWord(block, kReportSwitchWord, 1);
            setSettings(block);
        }
    }
}

}  // namespace kaldra
