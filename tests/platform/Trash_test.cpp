/*
 * Moves folders to the home trash with MoveToTrash and checks what lands there: the content under
 * Trash/files, and a .trashinfo record under Trash/info giving the original path and a deletion
 * date. The fixture points XDG_DATA_HOME at a temporary folder before each test and puts the old
 * value back afterwards, so the user's real trash is not touched.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// The home trash is looked up through XDG_DATA_HOME; each test points it
// at its own folder and puts the old value back.
class TrashTest : public ::testing::Test {
protected:
    // Records whether the variable existed at all, since putting back an empty value is not the
    // same as unsetting it.
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_hadOld = old != nullptr;
        m_old = old != nullptr ? old : "";
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld) {
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    test::TempDir m_dir;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(TrashTest, FolderGoesToTheHomeTrashWithItsOrigin) {
    m_dir.WriteFile("game/interface/Bag/bag.lua", "bag");
    m_dir.WriteFile("game/interface/verlist.ini", "v");
    ASSERT_TRUE(MoveToTrash(m_dir / "game/interface"));
    EXPECT_FALSE(PathExists(m_dir / "game/interface"));
    EXPECT_EQ(m_dir.ReadFile("data/Trash/files/interface/Bag/bag.lua"), "bag");
    const std::string info = m_dir.ReadFile("data/Trash/info/interface.trashinfo");
    // rfind at position 0 tests for a prefix: the record must start with the header and the
    // absolute original path, and the date after it is left unchecked.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (m_dir / "game/interface") + "\nDeletionDate=", 0),
              0u)
        << info;

    // A second folder of the same name gets a name of its own.
    m_dir.WriteFile("game/interface/new.lua", "new");
    // The trailing slash must not change the name taken from the path. The name is still
    // "interface", which is already in the trash, so this copy becomes "interface.2" and the first
    // one stays intact.
    ASSERT_TRUE(MoveToTrash(m_dir / "game/interface/"));
    EXPECT_EQ(m_dir.ReadFile("data/Trash/files/interface.2/new.lua"), "new");
    EXPECT_EQ(m_dir.ReadFile("data/Trash/files/interface/Bag/bag.lua"), "bag");
    EXPECT_TRUE(FileExists(m_dir / "data/Trash/info/interface.2.trashinfo"));
}

TEST_F(TrashTest, OddNamesArePercentEncoded) {
    m_dir.WriteFile("game/插件 x%/a", "a");
    ASSERT_TRUE(MoveToTrash(m_dir / "game/插件 x%"));
    const std::string info = m_dir.ReadFile("data/Trash/info/插件 x%.trashinfo");
    // The Path line is percent-encoded, space as %20 and '%' as %25, while the names inside the
    // trash keep the raw bytes.
    EXPECT_NE(info.find("/game/%E6%8F%92%E4%BB%B6%20x%25\n"), std::string::npos) << info;
}

TEST_F(TrashTest, RefusedPathsStayWhereTheyAre) {
    m_dir.WriteFile("keep/a", "a");
    EXPECT_FALSE(MoveToTrash("relative/path"));
    EXPECT_FALSE(MoveToTrash(""));
    EXPECT_FALSE(MoveToTrash(m_dir / "missing"));
    EXPECT_EQ(m_dir.ReadFile("keep/a"), "a");
}

}  // namespace
}  // namespace kaldra::platform
