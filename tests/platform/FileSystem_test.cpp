/*
 * Exercises the platform file helpers on real temporary folders. WriteFileAtomically must replace
 * content, keep or set permissions regardless of the umask, and leave no temporary file.
 * CopyFileTo must keep mod time, read-only state and mode, and CreateFolders must build very deep
 * chains. Further checks cover the path-joining helpers, MakeOwnerOnly refusing links and pipes,
 * the exact name pattern IsTemporaryFileName accepts, and ResolvedPath following links while
 * keeping a missing tail.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// A single directory entry after two writes shows the second write replaced the file and left no
// temporary file behind.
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

// With failIfExists set, copying onto the existing dst.bin must fail.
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

// The trailing slash is accepted. FileExists is false for a folder, so it answers only for files.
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
    // The doubled slash after x is accepted and yields the same folders as a single one.
    ASSERT_TRUE(CreateFolders(dir / ("x//" + deep)));
    EXPECT_TRUE(IsFolder(dir / ("x/" + deep)));
    // 32,000 levels: far past what the system takes; it fails at the first
    // level too long instead of running out of stack.
    std::string tooDeep;
    // The string is 64000 characters long. The levels made before the failing one stay, as the
    // IsFolder check on "a" shows.
    for (int i = 0; i < 32000; ++i) {
        tooDeep += "a/";
    }
    EXPECT_FALSE(CreateFolders(dir / tooDeep));
    EXPECT_TRUE(IsFolder(dir / "a"));
    // Nothing in the way of an existing file either.
    dir.WriteFile("file", "x");
    // A path that runs through an existing file cannot be created.
    EXPECT_FALSE(CreateFolders(dir / "file/sub"));
    // FreeDiskSpace gives a value for an existing folder and none for a missing one.
    EXPECT_TRUE(FreeDiskSpace(dir.Path()).value_or(0) > 0);
    EXPECT_FALSE(FreeDiskSpace(dir / "missing"));
}

// One separator results whether the slash ends the first part, starts the second, or both;
// ParentFolderOf keeps its trailing slash.
TEST(FileSystem, JoinPathPutsOneSeparator) {
    EXPECT_EQ(JoinPath("/x/", "y"), "/x/y");
    EXPECT_EQ(JoinPath("/x", "y"), "/x/y");
    EXPECT_EQ(JoinPath("/x/", "/y"), "/x/y");
    EXPECT_EQ(ParentFolderOf("/x/y.txt"), "/x/");
    EXPECT_EQ(LeafNameOf("/x/y.txt"), "y.txt");
}

// 07777 keeps the permission bits plus setuid, setgid and sticky. A failed stat gives 0, which no
// case expects.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Restores the umask a test changed.
class ScopedUmask {
public:
    // umask returns the previous mask. Restoring it in the destructor also covers an ASSERT that
    // leaves the test early.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// A rewrite never widens who may read the file, and a new file gets the
// usual permissions; the copy keeps its source's.
TEST(FileSystem, RewritesAndCopiesKeepThePermissionsWhateverTheUmask) {
    struct Case {
        const char* what;
        mode_t umask;
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    // An existing file keeps its mode: 0600 stays 0600 even under umask 000. A new file gets 0666
    // minus the umask: 022 gives 0644 and 077 gives 0600.
    const Case cases[] = {
        {"owner-only file under umask 000", 0, 0600, 0600},
        {"owner-only file under umask 022", 022, 0600, 0600},
        {"shared file stays shared", 077, 0644, 0644},
        {"new file under umask 022", 022, 0, 0644},
        {"new file under umask 077", 077, 0, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir / "GameSet.ini";
        if (c.before != 0) {
            dir.WriteFile("GameSet.ini", "old");
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        // The umask is set after the old file is prepared, so it affects only the rewrite and the
        // copy.
        ScopedUmask mask(c.umask);
        ASSERT_TRUE(WriteFileAtomically(path, "new"));
        EXPECT_EQ(ModeOf(path), c.after);
        EXPECT_EQ(dir.ReadFile("GameSet.ini"), "new");
        ASSERT_TRUE(CopyFileTo(path, dir / "copy.ini"));
        EXPECT_EQ(ModeOf(dir / "copy.ini"), c.after);
        const auto left = ListDirectory(dir.Path());
        ASSERT_TRUE(left);
        // The two entries are the file and its copy.
        EXPECT_EQ(left->size(), 2u) << "no temporary file stays";
    }
}

// An existing file is tightened to 0600 with its content kept, and a missing one is created empty
// at 0600 even under umask 0. A live link, a dangling link and a FIFO are all refused, the link's
// target keeps 0644, and the dangling target is not created.
TEST(FileSystem, MakeOwnerOnlyTightensOrCreatesButFollowsNothing) {
    test::TempDir dir;
    dir.WriteFile("shared.ini", "[Login]\r\n");
    ASSERT_EQ(::chmod((dir / "shared.ini").c_str(), 0644), 0);
    EXPECT_TRUE(MakeOwnerOnly(dir / "shared.ini"));
    EXPECT_EQ(ModeOf(dir / "shared.ini"), 0600u);
    EXPECT_EQ(dir.ReadFile("shared.ini"), "[Login]\r\n");
    {
        ScopedUmask mask(0);
        EXPECT_TRUE(MakeOwnerOnly(dir / "new.ini"));
    }
    EXPECT_EQ(ModeOf(dir / "new.ini"), 0600u);
    EXPECT_EQ(dir.ReadFile("new.ini"), "");

    const std::string outside = dir.WriteFile("outside.txt", "keep");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (dir / "link.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "dangling.ini").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
    for (const char* name : {"link.ini", "dangling.ini", "pipe.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MakeOwnerOnly(dir / name));
    }
    EXPECT_EQ(ModeOf(outside), 0644u);
    EXPECT_FALSE(PathExists(dir / "absent"));
}

// Accepted names are ".~tmp", digits, "_", digits and nothing more. Missing or non-digit runs,
// text before the dot, and a suffix are all rejected.
TEST(FileSystem, TemporaryFileNamesAreOnlyOurOwn) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".~tmp1234_1", true}, {".~tmp1_99", true},     {".~tmp1234", false},
        {".~tmp_1", false},    {".~tmp12_", false},     {".~tmpx_1", false},
        {"a.~tmp1_1", false},  {".~tmp1_1.ini", false}, {"verlist.ini", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTemporaryFileName(c.name), c.ours) << c.name;
    }
}

// Where a write would really land: links resolved, the missing tail kept,
// and no answer when a link leads nowhere.
TEST(FileSystem, ResolvedPathFollowsLinksAndKeepsTheMissingTail) {
    test::TempDir dir;
    ASSERT_TRUE(CreateFolders(dir / "real/sub"));
    ASSERT_TRUE(CreateFolder(dir / "outside"));
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "real/out").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "real/dangling").c_str()), 0);
    // The expected paths are built from the resolved temporary folder, so they match even if its
    // own path goes through a link.
    const auto base = ResolvedPath(dir.Path());
    ASSERT_TRUE(base);
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
    };
    // A missing tail is appended after links in the existing part are resolved, and a link out of
    // the tree is followed. A dangling link gives no answer whether or not a tail follows it, and
    // so does ".." inside the missing part.
    const Case cases[] = {
        {dir / "real/sub", *base + "/real/sub"},
        {dir / "alias/sub/", *base + "/real/sub"},
        {dir / "alias/new/deeper", *base + "/real/new/deeper"},
        {dir / "real/out/x", *base + "/outside/x"},
        {dir / "real/dangling/x", std::nullopt},
        {dir / "real/dangling", std::nullopt},
        {dir / "real/new/../x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolvedPath(c.path), c.resolved) << c.path;
    }
}

}  // namespace
}  // namespace kaldra::platform
