#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The per-user folder that holds GameSet.ini is the owner's alone, also
// when it was already there with looser permissions; its parents are not
// ours to change.
TEST(PrivateFolderTest, ThePerUserFolderIsMadeOwnerOnly) {
    test::TempDir dir;
    const std::string parent = dir / "share";
    const std::string folder = parent + "/kaldra-morvik";
    ASSERT_TRUE(CreateFolders(folder));
    ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(CreatePrivateFolders(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(parent), 0755u);
    const mode_t old = ::umask(0);
    EXPECT_TRUE(CreatePrivateFolders(dir / "new/deeper"));
    ::umask(old);
    EXPECT_EQ(ModeOf(dir / "new"), 0700u);
    EXPECT_EQ(ModeOf(dir / "new/deeper"), 0700u);
    if (::geteuid() == 0) {
        // Another user's folder, reached through a link, stays as it is.
        const std::string theirs = dir / "theirs";
        ASSERT_TRUE(CreateFolder(theirs));
        ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::symlink(theirs.c_str(), (dir / "linked").c_str()), 0);
        EXPECT_TRUE(CreatePrivateFolders(dir / "linked"));
        EXPECT_EQ(ModeOf(theirs), 0755u);
    }
}

}  // namespace
}  // namespace kaldra::platform
