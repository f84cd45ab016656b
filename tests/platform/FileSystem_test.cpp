#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

TEST(FileSystem, AtomicWriteReplacesContentAndLeavesNoTempFile) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    ASSERT_TRUE(WriteFileAtomically(path, "second"));
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "second");
    const auto entries = ListDirectory(dir.Path());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
}

TEST(FileSystem, CopyKeepsModTimeAndReadOnlyState) {
    test::TempDir dir;
    const std::string from = dir.WriteFile("src.bin", "payload");
    ASSERT_TRUE(SetFileModTime(from, 1000000000));
    ASSERT_TRUE(SetReadOnly(from, true));
    ASSERT_TRUE(CopyFileTo(from, dir / "dst.bin"));
    EXPECT_EQ(FileModTime(dir / "dst.bin"), 1000000000);
    EXPECT_TRUE(IsReadOnly(dir / "dst.bin"));
    EXPECT_FALSE(CopyFileTo(from, dir / "dst.bin", /*failIfExists=*/true));
}

TEST(FileSystem, CreateFoldersMakesEveryParent) {
    test::TempDir dir;
    ASSERT_TRUE(CreateFolders(dir / "a/b/c/"));
    EXPECT_TRUE(IsFolder(dir / "a/b/c"));
    EXPECT_FALSE(FileExists(dir / "a/b"));
}

TEST(FileSystem, CreateFoldersWalksDeepPathsWithoutRecursing) {
    test::TempDir dir;
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "d/";
    }
    ASSERT_TRUE(CreateFolders(dir / ("x//" + deep)));
    EXPECT_TRUE(IsFolder(dir / ("x/" + deep)));
    // 32,000 levels: far past what the system takes; it fails at the first
    // level too long instead of running out of stack.
    std::string tooDeep;
    for (int i = 0; i < 32000; ++i) {
        tooDeep += "a/";
    }
    EXPECT_FALSE(CreateFolders(dir / tooDeep));
    EXPECT_TRUE(IsFolder(dir / "a"));
    // Nothing in the way of an existing file either.
    dir.WriteFile("file", "x");
    EXPECT_FALSE(CreateFolders(dir / "file/sub"));
    EXPECT_TRUE(FreeDiskSpace(dir.Path()).value_or(0) > 0);
    EXPECT_FALSE(FreeDiskSpace(dir / "missing"));
}

TEST(FileSystem, JoinPathPutsOneSeparator) {
    EXPECT_EQ(JoinPath("/x/", "y"), "/x/y");
    EXPECT_EQ(JoinPath("/x", "y"), "/x/y");
    EXPECT_EQ(JoinPath("/x/", "/y"), "/x/y");
    EXPECT_EQ(ParentFolderOf("/x/y.txt"), "/x/");
    EXPECT_EQ(LeafNameOf("/x/y.txt"), "y.txt");
}

}  // namespace
}  // namespace kaldra::platform
