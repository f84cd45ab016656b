/*
 * Checks the functions that save a dialog's answer into GameSet.ini in a given folder. Each Save
 * call returns whether it wrote. StoredText reads the key back through the settings reader and
 * returns <missing> when the key is absent.
 */
#include "config/DialogChoices.h"

#include <gtest/gtest.h>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

using test::TempDir;

std::string StoredText(const TempDir& dir, const settings::Key& key) {
    // 64 is the read buffer size given to ReadText.
    return settings::ReadText(settings::GameSetPath(dir.Path()), {key, "<missing>", 64});
}

TEST(DialogChoices, UnknownPluginPolicyFollowsAnswerAndRememberBox) {
    struct Case {
        bool isolate;
        bool remember;
        const char* stored;
    };
    // The stored value depends on isolate only when remember is set; any answer without the
    // remember box stores 0.
    const Case cases[] = {
        {true, true, "1"},    // always isolate
        {true, false, "0"},   // ask again next time
        {false, true, "2"},   // always keep
        {false, false, "0"},  // ask again next time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "isolate " << c.isolate << " remember " << c.remember);
        TempDir dir;
        // A standing policy from before must be replaced, not kept.
        dir.WriteFile("GameSet.ini", "[OtherPlug]\r\nValue=2\r\n[Exit]\r\nIsTips=1\r\n");
        ASSERT_TRUE(SaveUnknownPluginPolicy(dir.Path(), c.isolate, c.remember));
        EXPECT_EQ(StoredText(dir, settings::kOtherPlug), c.stored);
        EXPECT_EQ(StoredText(dir, settings::kIsTips), "1") << "other keys stay";
    }
}

TEST(DialogChoices, ServerChoiceStoresOnlyTheTwoLines) {
    TempDir dir;
    ASSERT_TRUE(SaveServerChoice(dir.Path(), 1));
    EXPECT_EQ(StoredText(dir, settings::kServer), "1");
    ASSERT_TRUE(SaveServerChoice(dir.Path(), 0));
    EXPECT_EQ(StoredText(dir, settings::kServer), "0");
    // Only 0 and 1 are accepted. Both 2 and -1 return false and leave the 0 stored by the previous
    // call.
    EXPECT_FALSE(SaveServerChoice(dir.Path(), 2));
    EXPECT_FALSE(SaveServerChoice(dir.Path(), -1));
    EXPECT_EQ(StoredText(dir, settings::kServer), "0");
}

TEST(DialogChoices, ExitTipsIsTheInverseOfDontAskAgain) {
    TempDir dir;
    ASSERT_TRUE(SaveExitTips(dir.Path(), true));
    // Passing true, the don't-ask-again answer, stores IsTips=0.
    EXPECT_EQ(StoredText(dir, settings::kIsTips), "0");
    ASSERT_TRUE(SaveExitTips(dir.Path(), false));
    EXPECT_EQ(StoredText(dir, settings::kIsTips), "1");
}

TEST(DialogChoices, UnwritableFolderReportsFailureAndLeavesNoFile) {
    TempDir dir;
    const std::string missing = dir / "no-such-folder/";
    // The folder is not created on demand, so the save fails and no GameSet.ini appears.
    EXPECT_FALSE(SaveExitTips(missing, true));
    EXPECT_FALSE(platform::FileExists(settings::GameSetPath(missing)));
}

}  // namespace
}  // namespace kaldra
