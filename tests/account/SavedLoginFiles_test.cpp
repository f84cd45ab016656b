// Who may read the remembered login: GameSet.ini holds a password whose key
// every user can read in InstallSet.ini, so the file itself must be the
// owner's alone, whatever the umask and whatever an earlier version left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AccountFixture.h"
#include "account/Login.h"
#include "config/LocalSettings.h"
#include "support/SavedPassword.h"

namespace kaldra::test {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

class SavedLoginFilesTest : public AccountFixture {
protected:
    std::string GameSetPath() const { return settings::GameSetPath(state.place.programFolder); }
};

TEST_F(SavedLoginFilesTest, ARememberedPasswordIsReadableByItsOwnerAlone) {
    struct Case {
        const char* what;
        mode_t umask;
        mode_t before;  // 0: no GameSet.ini yet
    };
    const Case cases[] = {
        {"first save under umask 000", 0, 0},
        {"first save under umask 022", 022, 0},
        {"settings file that others may read", 0, 0644},
        {"settings file that others may write", 0, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeleteFileAt(GameSetPath());
        if (c.before != 0) {
            ASSERT_TRUE(settings::WriteInt(GameSetPath(), settings::kServer, 1));
            ASSERT_EQ(::chmod(GameSetPath().c_str(), c.before), 0);
        }
        ScopedUmask mask(c.umask);
        EXPECT_TRUE(SaveLoginSettings(state.place.programFolder, "player", "secret", true));
        EXPECT_EQ(ModeOf(GameSetPath()), 0600u);
        EXPECT_EQ(ReadAutoLogin(state.place.programFolder).password, "secret");
        if (c.before != 0) {
            EXPECT_EQ(settings::ReadInt(GameSetPath(), settings::kServerLine), 1)
                << "the other settings stay";
        }
    }
}

// A password saved by an earlier version into a file others can read is
// closed at the next start, when the client reads it.
TEST_F(SavedLoginFilesTest, AnOpenFileWithAnEarlierSavedPasswordIsClosedAtTheNextStart) {
    settings::WriteInt(GameSetPath(), settings::kAutoLogin, 1);
    settings::WriteText(GameSetPath(), settings::kLastUserName, "player");
    settings::WriteText(GameSetPath(), settings::kLastUserPwd,
                        EncodeSavedPassword("secret", kTestPasswordKey));
    ASSERT_EQ(::chmod(GameSetPath().c_str(), 0644), 0);
    const auto start = ReadAutoLogin(state.place.programFolder);
    EXPECT_TRUE(start.start);
    EXPECT_EQ(ModeOf(GameSetPath()), 0600u);
}

// A link at the settings file's name is not a place for a password: nothing
// is remembered, and the link's target is not touched.
TEST_F(SavedLoginFilesTest, NoPasswordIsSavedThroughALink) {
    const std::string target = dir.WriteFile("elsewhere.ini", "[Update]\r\nServer=1\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), GameSetPath().c_str()), 0);
    EXPECT_FALSE(SaveLoginSettings(state.place.programFolder, "player", "secret", true));
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_EQ(dir.ReadFile("elsewhere.ini"), "[Update]\r\nServer=1\r\n");
    EXPECT_EQ(ReadAutoLogin(state.place.programFolder).password, "");
}

}  // namespace
}  // namespace kaldra::test
