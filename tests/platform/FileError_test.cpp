#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/SmallFileSystem.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// The ways the client writes a file, each given a folder and a name.
struct WriteWay {
    const char* what;
    std::function<bool(const std::string& path)> write;
    bool takesSpace;  // a tmpfs keeps folders in memory it does not count
};

const std::string kMegabyte(1 << 20, 'x');

const WriteWay kWriteWays[] = {
    {"a file written piece by piece",
     [](const std::string& path) {
         auto file = File::Open(path, File::Mode::Write);
         return file && file->Write(kMegabyte.data(), kMegabyte.size()) && file->Close();
     },
     true},
    {"a file replaced in one go",
     [](const std::string& path) { return WriteFileAtomically(path, kMegabyte); }, true},
    {"a folder", [](const std::string& path) { return CreateFolder(path); }, false},
};

// A full disk and a refused write are told apart from other failures, on
// real file systems: a full tmpfs, and a folder even root may not change.
TEST(FileError, FullDiskAndRefusalAreNamed) {
    test::TempDir dir;
    test::SmallFileSystem small(dir / "small", 64 * 1024);
    if (!small.Mounted()) {
        GTEST_SKIP() << small.Refusal();
    }
    // Fills what is left, so even a folder finds no room.
    {
        auto filler = File::Open(dir / "small/filler", File::Mode::Write);
        ASSERT_TRUE(filler);
        while (filler->Write(kMegabyte.data(), 4096)) {
        }
    }
    const std::string locked = dir / "locked";
    ASSERT_TRUE(CreateFolder(locked));
    std::string output;
    if (test::RunProgram({"chattr", "+i", locked}, &output) != 0) {
        GTEST_SKIP() << "chattr +i is refused here: " << output;
    }
    struct Place {
        std::string folder;
        FileError expected;
    };
    const Place places[] = {{dir / "small", FileError::DiskFull},
                            {locked, FileError::NoPermission}};
    for (const Place& place : places) {
        for (const WriteWay& way : kWriteWays) {
            if (place.expected == FileError::DiskFull && !way.takesSpace) {
                continue;
            }
            SCOPED_TRACE(place.folder + ": " + way.what);
            ClearLastFileError();
            EXPECT_FALSE(way.write(JoinPath(place.folder, "new")));
            EXPECT_EQ(LastFileError(), place.expected);
        }
    }
    test::RunProgram({"chattr", "-i", locked});
}

// Only failures set it, and only on the thread that failed: a write that
// succeeds afterwards, or a failure on another thread, leaves it alone.
TEST(FileError, KeptPerThreadUntilCleared) {
    test::TempDir dir;
    ClearLastFileError();
    EXPECT_EQ(LastFileError(), FileError::None);
    EXPECT_FALSE(File::Open(dir / "no/such/folder/file", File::Mode::Write));
    EXPECT_EQ(LastFileError(), FileError::Other);
    EXPECT_TRUE(WriteFileAtomically(dir / "fine", "fine"));
    EXPECT_EQ(LastFileError(), FileError::Other);
    std::thread([] {
        EXPECT_EQ(LastFileError(), FileError::None);
        ClearLastFileError();
    }).join();
    EXPECT_EQ(LastFileError(), FileError::Other);
    ClearLastFileError();
    EXPECT_EQ(LastFileError(), FileError::None);
}

}  // namespace
}  // namespace kaldra::platform
