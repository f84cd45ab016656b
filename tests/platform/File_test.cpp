#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

constexpr File::Mode kWriteModes[] = {File::Mode::Write, File::Mode::Append, File::Mode::ReadWrite,
                                      File::Mode::CreateNew};

// A link planted at a name the client writes must not carry the bytes
// elsewhere, whether it points at a file or at nothing yet.
TEST(File, WritersRefuseALinkAtTheName) {
    for (const File::Mode mode : kWriteModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        test::TempDir dir;
        const std::string outside = dir.WriteFile("outside.txt", "keep");
        ASSERT_EQ(::symlink(outside.c_str(), (dir / "to-file").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);

        EXPECT_FALSE(File::Open(dir / "to-file", mode));
        EXPECT_FALSE(File::Open(dir / "dangling", mode));
        EXPECT_EQ(dir.ReadFile("outside.txt"), "keep");
        EXPECT_NE(::access((dir / "absent").c_str(), F_OK), 0);
    }
}

// A FIFO at the name would block an open for writing until a reader came.
TEST(File, WritersRefuseAFifoWithoutWaiting) {
    for (const File::Mode mode : kWriteModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        test::TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        EXPECT_FALSE(File::Open(dir / "pipe", mode));
    }
}

TEST(File, WritersStillWriteRegularFiles) {
    test::TempDir dir;
    const std::string path = dir.WriteFile("plain.txt", "ab");
    auto file = File::Open(path, File::Mode::Append);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("cd", 2));
    file->Close();
    EXPECT_EQ(dir.ReadFile("plain.txt"), "abcd");
}

// Reading follows a link: a player's own linked file is theirs to read.
TEST(File, ReadersFollowALink) {
    test::TempDir dir;
    const std::string target = dir.WriteFile("target.txt", "x");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(File::Open(dir / "link", File::Mode::Read));
}

}  // namespace
}  // namespace kaldra::platform
