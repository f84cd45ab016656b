/*
 * Checks the GameSet.ini readers and writers. Each IntRead or TextRead bundles a key with its
 * fallback, and a TextRead also carries a buffer size. ReadInt and ReadText return that fallback
 * when the file or the key is missing. A Windows-written fixture is read back value by value. Two
 * WriteInt edits are then compared byte for byte against the fixture with the same edits applied
 * by hand, so line ends, encoding and order must all survive a write.
 */
#include "config/LocalSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace kaldra::settings {
namespace {

// Pairs a named IntRead constant with the value it must return when its key is absent. Readers
// with similar names can expect different fallbacks, such as -1 for main form AutoUpdate and 1 for
// settings pages AutoUpdate.
struct IntReaderCase {
    const char* reader;
    IntRead read;
    int expected;  // what the reader must see when the key is missing
};

// The defaults differ between readers on purpose; each is listed with the
// value that reader must fall back to.
const IntReaderCase kIntReaders[] = {
    {"start-up first-run marker", kStartupIsRun, -1},
    {"main form path type", kMainFormPathType, 0},
    {"settings pages path type", kPagesPathType, 0},
    {"game launch path type", kLaunchPathType, -1},
    {"main form AutoUpdate", kMainFormAutoUpdate, -1},
    {"settings pages AutoUpdate", kPagesAutoUpdate, 1},
    {"main form EveryDay", kMainFormEveryDay, -1},
    {"settings pages EveryDay", kPagesEveryDay, 0},
    {"main form AutoRun", kMainFormAutoRun, -1},
    {"settings pages AutoRun", kPagesAutoRun, 0},
    {"update run download line", kServerLine, 0},
    {"settings pages download line", kPagesServer, 0},
    {"plugin selection", IntRead{{kUpdatePlugSection, "SomePlugin"}, kUpdatePlugDefault}, -1},
    {"unknown-plugin check policy", kUnknownPluginPolicy, -1},
    {"settings pages unknown-plugin policy", kPagesUnknownPluginPolicy, 0},
    {"main frame exit question", kFrameIsTips, -1},
    {"settings pages exit question", kPagesIsTips, 1},
    {"scanner quick scan", kScannerFastCheck, 1},
    {"scanner reporting", kScannerAutoUpload, 1},
    {"settings pages quick scan", kPagesFastCheck, 1},
    {"settings pages reporting", kPagesAutoUpload, 1},
    {"login auto-login", kLoginAutoLogin, 0},
    {"side actions auto-login", kSideActionsAutoLogin, 0},
};

// buffer is the value the reader's own buffer field must hold: 512 for most readers, 260 for the
// settings pages path and 1024 for the login fields.
struct TextReaderCase {
    const char* reader;
    TextRead read;
    std::size_t buffer;
};

const TextReaderCase kTextReaders[] = {
    {"main form launcher path", kMainFormPathText, 512},
    {"game launch launcher path", kLaunchPathText, 512},
    {"settings pages launcher path", kPagesPathText, 260},
    {"login user name", kLoginLastUserName, 1024},
    {"login saved password", kLoginLastUserPwd, 1024},
};

TEST(LocalSettings, EveryReaderFallsBackToItsOwnDefault) {
    test::TempDir dir;
    const std::string missing = GameSetPath(dir.Path());
    // A file that exists but lacks every key must read the same as no file.
    const std::string unrelated = dir.WriteFile("Other.ini", "[Unrelated]\r\nIsRun=5\r\n");
    // The absent GameSet.ini and a file with a single key in another section must both give every
    // default. In particular, IsRun=5 under [Unrelated] must not reach the start-up marker, which
    // still reads -1.
    for (const std::string& file : {missing, unrelated}) {
        SCOPED_TRACE(file);
        for (const IntReaderCase& c : kIntReaders) {
            SCOPED_TRACE(c.reader);
            EXPECT_EQ(ReadInt(file, c.read), c.expected);
        }
        for (const TextReaderCase& c : kTextReaders) {
            SCOPED_TRACE(c.reader);
            EXPECT_EQ(ReadText(file, c.read), "");
            EXPECT_EQ(c.read.buffer, c.buffer);
        }
    }
    // Reading never creates the missing file.
    EXPECT_FALSE(platform::PathExists(missing));
}

// tests/data/GameSet.ini was written the way Windows writes it: CR LF line
// ends, GBK names and values, sections in the order they were first written.
TEST(LocalSettings, ReadsAGameSetWrittenByWindows) {
    test::TempDir dir;
    // The fixture's bytes are copied unchanged, so its CR LF line ends and GBK text survive into
    // the temp file.
    const auto fixture = platform::ReadWholeFile(KALDRA_TEST_DATA "/GameSet.ini");
    ASSERT_TRUE(fixture);
    const std::string file = dir.WriteFile("GameSet.ini", *fixture);

    EXPECT_EQ(ReadInt(file, kStartupIsRun), 1);
    EXPECT_EQ(ReadInt(file, kLaunchPathType), 1);
    // Text values come back as the file's GBK bytes, so the expected strings are converted from
    // UTF-8 before comparing.
    EXPECT_EQ(ReadText(file, kMainFormPathText),
              platform::Utf8ToGbk("D:\\网络游戏\\Kaldra\\gameupdater.exe"));
    EXPECT_EQ(ReadInt(file, kMainFormAutoUpdate), 0);
    EXPECT_EQ(ReadInt(file, kPagesAutoUpdate), 0);
    EXPECT_EQ(ReadInt(file, kMainFormEveryDay), 1);
    EXPECT_EQ(ReadInt(file, kMainFormAutoRun), 1);
    EXPECT_EQ(ReadInt(file, kServerLine), 1);
    EXPECT_EQ(ReadInt(file, {{kUpdatePlugSection, "kaldramap"}, kUpdatePlugDefault}), 1);
    EXPECT_EQ(
        ReadInt(file, {{kUpdatePlugSection, platform::Utf8ToGbk("团队框体")}, kUpdatePlugDefault}),
        0);
    EXPECT_EQ(
        ReadInt(file, {{kUpdatePlugSection, platform::Utf8ToGbk("聊天增强")}, kUpdatePlugDefault}),
        1);
    EXPECT_EQ(ReadInt(file, kUnknownPluginPolicy), 2);
    EXPECT_EQ(ReadInt(file, kFrameIsTips), 0);
    EXPECT_EQ(ReadInt(file, kScannerFastCheck), 0);
    EXPECT_EQ(ReadInt(file, kScannerAutoUpload), 0);
    EXPECT_EQ(ReadInt(file, kLoginAutoLogin), 1);
    EXPECT_EQ(ReadText(file, kLoginLastUserName), platform::Utf8ToGbk("玩家一号"));
    EXPECT_EQ(ReadText(file, kLoginLastUserPwd), "");

    // A change rewrites its own line and nothing else; a new plugin key joins
    // the end of its section.
    ASSERT_TRUE(WriteInt(file, kAutoRun, 0));
    ASSERT_TRUE(WriteInt(file, {kUpdatePlugSection, "NewPlugin"}, 1));
    std::string expected = *fixture;
    // find locates the first AutoRun=1 line, and 11 is its length including CR LF, so exactly that
    // line is swapped.
    expected.replace(expected.find("AutoRun=1\r\n"), 11, "AutoRun=0\r\n");
    const std::string lastPlugin = platform::Utf8ToGbk("聊天增强=1\r\n");
    // The new plugin line is expected right after the last existing line of the section.
    // lastPlugin is converted to GBK so find matches the fixture's bytes.
    expected.insert(expected.find(lastPlugin) + lastPlugin.size(), "NewPlugin=1\r\n");
    // value_or("") turns a failed read into an empty string, which then compares unequal instead
    // of throwing.
    EXPECT_EQ(platform::ReadWholeFile(file).value_or(""), expected);
}

}  // namespace
}  // namespace kaldra::settings
