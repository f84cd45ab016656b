/*
 * Runs RunScannerModule on temporary program folders. Each folder holds a test library copied
 * under kScannerLibraryFile and a file named kScannerProgramFile, and the test compares the
 * calls.log that the library writes with the expected calls. The [BKSafe] section of GameSet.ini
 * drives the calls: FastCheck=1 adds a scan, MiniScan at startup and FullScan when manual, and
 * AutoUpload=1 adds a GetSettings and SetSettings pair. The remaining tests check that nothing
 * loads unless both files are present, that the settings pair needs both exports, that
 * DynamicLibrary loads only full paths, and that a file that is not a library is left alone.
 */
#include "scanner/ScannerModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// A program folder with the scanner files: the stand-in library copied in
// under the scanner's name, the program as a placeholder file.
void InstallScanner(const test::TempDir& dir, const char* standIn, bool withLibrary = true,
                    bool withProgram = true) {
    // An ASSERT inside a void helper returns only from the helper; a failed copy still marks the
    // test as failed.
    if (withLibrary) {
        ASSERT_TRUE(platform::CopyFileTo(standIn, dir / kScannerLibraryFile));
    }
    if (withProgram) {
        dir.WriteFile(kScannerProgramFile, "MZ placeholder");
    }
}

// The log is written into the program folder by the copied library. The cases where nothing loads
// expect it to read as empty.
std::string Calls(const test::TempDir& dir) {
    return dir.ReadFile("calls.log");
}

TEST(ScannerModule, CallsFollowTheSettingsAndTheUse) {
    struct Case {
        const char* gameSet;  // nullptr: no GameSet.ini, every default applies
        ScannerUse mode;
        // load and BackgroundUpdate 100 always come first and unload last; the scan line and the
        // settings pair appear only when their option is 1.
        const char* calls;
    };
    const Case cases[] = {
        {"FastCheck=1\r\nAutoUpload=1", ScannerUse::Startup,
         "load\nBackgroundUpdate 100\nMiniScan 100\nGetSettings 16 0 0 0\n"
         "SetSettings 16 7 9 1\nunload\n"},
        {"FastCheck=1\r\nAutoUpload=1", ScannerUse::Manual,
         "load\nBackgroundUpdate 100\nFullScan 100\nGetSettings 16 0 0 0\n"
         "SetSettings 16 7 9 1\nunload\n"},
        {"FastCheck=1\r\nAutoUpload=0", ScannerUse::Startup,
         "load\nBackgroundUpdate 100\nMiniScan 100\nunload\n"},
        {"FastCheck=1\r\nAutoUpload=0", ScannerUse::Manual,
         "load\nBackgroundUpdate 100\nFullScan 100\nunload\n"},
        {"FastCheck=0\r\nAutoUpload=1", ScannerUse::Startup,
         "load\nBackgroundUpdate 100\nGetSettings 16 0 0 0\nSetSettings 16 7 9 1\nunload\n"},
        {"FastCheck=0\r\nAutoUpload=1", ScannerUse::Manual,
         "load\nBackgroundUpdate 100\nGetSettings 16 0 0 0\nSetSettings 16 7 9 1\nunload\n"},
        {"FastCheck=0\r\nAutoUpload=0", ScannerUse::Startup,
         "load\nBackgroundUpdate 100\nunload\n"},
        {"FastCheck=0\r\nAutoUpload=0", ScannerUse::Manual, "load\nBackgroundUpdate 100\nunload\n"},
        {nullptr, ScannerUse::Manual,
         "load\nBackgroundUpdate 100\nFullScan 100\nGetSettings 16 0 0 0\n"
         "SetSettings 16 7 9 1\nunload\n"},
        // Only 1 switches an option on.
        {"FastCheck=2\r\nAutoUpload=2", ScannerUse::Startup,
         "load\nBackgroundUpdate 100\nunload\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gameSet != nullptr ? c.gameSet : "(no GameSet.ini)") + " mode " +
                     std::to_string(static_cast<int>(c.mode)));
        test::TempDir dir;
        InstallScanner(dir, KALDRA_SCANNER_STANDIN);
        if (c.gameSet != nullptr) {
            // Places the case's keys in a [BKSafe] section with CR LF line ends. For the nullptr
            // case no file is written, and both options count as on.
            dir.WriteFile("GameSet.ini", std::string("[BKSafe]\r\n") + c.gameSet + "\r\n");
        }
        RunScannerModule(dir.Path(), c.mode);
        EXPECT_EQ(Calls(dir), c.calls);
    }
}

TEST(ScannerModule, NothingLoadedUnlessBothFilesArePresent) {
    struct Case {
        const char* name;
        bool library;
        bool program;
    };
    const Case cases[] = {
        {"library only", true, false},
        {"program only", false, true},
        {"neither", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        InstallScanner(dir, KALDRA_SCANNER_STANDIN, c.library, c.program);
        // Each half install counts as absent, and RunScannerModule then loads nothing, so no log
        // is written.
        EXPECT_FALSE(ScannerFilesPresent(dir.Path()));
        RunScannerModule(dir.Path(), ScannerUse::Manual);
        EXPECT_EQ(Calls(dir), "");
    }
    test::TempDir both;
    InstallScanner(both, KALDRA_SCANNER_STANDIN);
    EXPECT_TRUE(ScannerFilesPresent(both.Path()));
}

TEST(ScannerModule, SettingsNeedBothExports) {
    struct Case {
        const char* name;
        const char* standIn;
    };
    const Case cases[] = {
        {"no settings exports", KALDRA_SCANNER_STANDIN_NOSETTINGS},
        {"GetSettings without SetSettings", KALDRA_SCANNER_STANDIN_GETONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        InstallScanner(dir, c.standIn);
        dir.WriteFile("GameSet.ini", "[BKSafe]\r\nFastCheck=1\r\nAutoUpload=1\r\n");
        RunScannerModule(dir.Path(), ScannerUse::Startup);
        // Without both exports the settings step is skipped while the scan still runs, so the log
        // matches the FastCheck=1, AutoUpload=0 startup row.
        EXPECT_EQ(Calls(dir), "load\nBackgroundUpdate 100\nMiniScan 100\nunload\n");
    }
}

TEST(ScannerModule, OnlyFullPathsAreLoaded) {
    // Names the system loader would happily find on its search path.
    for (const char* name : {"libc.so.6", "./libc.so.6", "bkgameembed.dll", ""}) {
        EXPECT_FALSE(platform::DynamicLibrary::Load(name).has_value()) << name;
    }
    // A copy, so the stand-in's call log lands in the temp folder.
    test::TempDir dir;
    ASSERT_TRUE(platform::CopyFileTo(KALDRA_SCANNER_STANDIN_NOSETTINGS, dir / "standin.so"));
    const auto library = platform::DynamicLibrary::Load(dir / "standin.so");
    ASSERT_TRUE(library.has_value());
    EXPECT_NE(library->Find("BackgroundUpdate"), nullptr);
    // Find returns nullptr for an export this library does not have, while an export it has is
    // found.
    EXPECT_EQ(library->Find("GetSettings"), nullptr);
}

TEST(ScannerModule, LibraryThatCannotBeLoadedIsSkipped) {
    test::TempDir dir;
    // Loading this file fails, so nothing is called and the file stays as it was written.
    dir.WriteFile(kScannerLibraryFile, "not a library");
    dir.WriteFile(kScannerProgramFile, "MZ placeholder");
    RunScannerModule(dir.Path(), ScannerUse::Manual);
    EXPECT_EQ(Calls(dir), "");
    EXPECT_EQ(dir.ReadFile(kScannerLibraryFile), "not a library");
}

}  // namespace
}  // namespace kaldra
