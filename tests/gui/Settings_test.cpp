/*
 * Exercises the settings dialog against a temporary program folder and its GameSet.ini. Each test
 * opens the dialog through OpenSettingsDialog with a game folder string that OK may change, drives
 * controls by object name, then checks the written keys or that string. Message boxes and file
 * choosers are scripted from SetUp, and TearDown fails the test if either was shown without an
 * answer queued. The cases cover each key's default, writing on OK, nothing on Cancel, the two
 * rate caps, the path rules, and Return and Escape per tab.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <memory>
#include <string>

#include "dialogs/DialogEntry.h"
#include "dialogs/FileChooser.h"
#include "dialogs/MessageBox.h"
#include "kit/ModalGuard.h"
#include "kit/WidgetDriver.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxScript::Begin();
        FileChooserScript::Begin();
    }
    void TearDown() override {
        // The unexpected counts are read before End, while the scripts still hold them.
        EXPECT_EQ(MessageBoxScript::UnexpectedCount(), 0);
        EXPECT_EQ(FileChooserScript::UnexpectedCount(), 0);
        FileChooserScript::End();
        MessageBoxScript::End();
    }

    SettingsDialog& Open() {
        // OK can rewrite m_gameFolder (tests expect it to change from "/before"), so the fixture
        // keeps the string for as long as the dialog lives.
        m_dialog = OpenSettingsDialog(nullptr, m_program.Path(), m_gameFolder);
        m_dialog->show();
        return *m_dialog;
    }
    void ShowTab(int index) {
        Find<QTabWidget>(*m_dialog, "settingsTabWidget")->setCurrentIndex(index);
    }
    test::IniKeys Written() const { return test::ReadIniKeys(m_program / "GameSet.ini"); }
    // Path() ends with a slash. Dropping it gives the form that OK stores as the game folder when
    // the client-folder option is chosen.
    std::string ProgramFolderNoSlash() const {
        std::string folder = m_program.Path();
        folder.pop_back();
        return folder;
    }

    test::TempDir m_program;
    std::string m_gameFolder = "/before";
    std::unique_ptr<SettingsDialog> m_dialog;
    ModalGuard m_guard;
};

TEST_F(SettingsTest, OpensWithFourTabsOnTheLocationTab) {
    SettingsDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), U("设置"));
    auto* tabs = Find<QTabWidget>(dialog, "settingsTabWidget");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), U("Kaldra位置"));
    EXPECT_EQ(tabs->tabText(1), U("更新选项"));
    EXPECT_EQ(tabs->tabText(2), U("安全设置"));
    EXPECT_EQ(tabs->tabText(3), U("杂项"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The version combo box opens on this entry.
    EXPECT_EQ(Find<QComboBox>(dialog, "gameVersionComboBox")->currentText(), U("公测客户端"));
}

// What each control shows for a stored value, and what OK writes back.
struct ControlCase {
    // Section/Name form: the text before the slash is the INI section and the rest is the key
    // name.
    const char* key;
    // For a radio group, this names the button expected to be checked.
    const char* control;
    const char* stored;   // value in GameSet.ini; nullptr: missing
    bool checked;         // the control's state when the dialog opens
    const char* written;  // what OK writes without changes
};

TEST_F(SettingsTest, EveryControlLoadsItsKeyOrTheDefault) {
    const ControlCase cases[] = {
        {"Update/AutoUpdate", "autoUpdateCheckBox", nullptr, true, "1"},
        {"Update/AutoUpdate", "autoUpdateCheckBox", "0", false, "0"},
        {"Update/EveryDay", "everyDayCheckBox", nullptr, false, "0"},
        {"Update/EveryDay", "everyDayCheckBox", "1", true, "1"},
        {"Update/AutoRun", "autoRunCheckBox", nullptr, false, "0"},
        {"Update/AutoRun", "autoRunCheckBox", "1", true, "1"},
        {"Update/Server", "telecomRadioButton", nullptr, true, "0"},
        {"Update/Server", "netcomRadioButton", "1", true, "1"},
        {"OtherPlug/Value", "askRadioButton", nullptr, true, "0"},
        {"OtherPlug/Value", "isolateRadioButton", "1", true, "1"},
        {"OtherPlug/Value", "keepRadioButton", "2", true, "2"},
        {"Exit/IsTips", "exitTipsCheckBox", nullptr, true, "1"},
        {"Exit/IsTips", "exitTipsCheckBox", "0", false, "0"},
        {"BKSafe/FastCheck", "fastCheckCheckBox", nullptr, true, "1"},
        {"BKSafe/FastCheck", "fastCheckCheckBox", "0", false, "0"},
        {"BKSafe/AutoUpload", "autoUploadCheckBox", nullptr, true, "1"},
        {"BKSafe/AutoUpload", "autoUploadCheckBox", "0", false, "0"},
        {"Path/PathType", "clientFolderRadioButton", nullptr, true, "0"},
        {"Path/PathType", "manualFolderRadioButton", "1", true, "1"},
    };
    // Each case writes a file holding just its key. Update/Server with "1" becomes
    // "[Update]\nServer=1\n", and a missing value gives an empty file.
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.stored ? c.stored : "(missing)"));
        const std::string key = c.key;
        const auto slash = key.find('/');
        m_program.WriteFile("GameSet.ini", c.stored
                                               ? "[" + key.substr(0, slash) + "]\n" +
                                                     key.substr(slash + 1) + "=" + c.stored + "\n"
                                               : std::string());
        SettingsDialog& dialog = Open();
        EXPECT_EQ(Find<QAbstractButton>(dialog, c.control)->isChecked(), c.checked);
        Click(dialog, "okButton");
        // Reads back after OK unchanged, so "written" is what the loaded value or the default
        // turns into.
        EXPECT_EQ(Written().at(key), c.written);
    }
}

// From an empty folder, OK writes nine keys at their defaults, with no PathText and no rate caps.
// The game folder becomes the program folder without its slash.
TEST_F(SettingsTest, OkWithoutChangesWritesEveryKeyWithItsDefault) {
    Click(Open(), "okButton");
    EXPECT_EQ(Written(), (test::IniKeys{{"Path/PathType", "0"},
                                        {"Update/AutoUpdate", "1"},
                                        {"Update/EveryDay", "0"},
                                        {"Update/AutoRun", "0"},
                                        {"Update/Server", "0"},
                                        {"OtherPlug/Value", "0"},
                                        {"Exit/IsTips", "1"},
                                        {"BKSafe/FastCheck", "1"},
                                        {"BKSafe/AutoUpload", "1"}}));
    EXPECT_EQ(m_gameFolder, ProgramFolderNoSlash());
}

TEST_F(SettingsTest, ChangesOnEveryTabAreWrittenOnOkAndDroppedOnCancel) {
    // Every key starts at its default, so each click below flips exactly one value. Cancel is
    // checked against this text byte for byte.
    const char* stored =
        "[Path]\nPathType=0\n[Update]\nAutoUpdate=1\nEveryDay=0\nAutoRun=0\nServer=0\n"
        "[OtherPlug]\nValue=0\n[Exit]\nIsTips=1\n[BKSafe]\nFastCheck=1\nAutoUpload=1\n";
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        m_program.WriteFile("GameSet.ini", stored);
        m_gameFolder = "/before";
        SettingsDialog& dialog = Open();
        ShowTab(0);
        Click(dialog, "manualFolderRadioButton");
        // The answer is queued before Browse is clicked, so the chooser returns this path instead
        // of counting an unexpected call.
        FileChooserScript::QueueAnswer(U("/games/K/gameupdater.exe"));
        Click(dialog, "browseButton");
        ShowTab(1);
        Click(dialog, "autoUpdateCheckBox");
        Click(dialog, "everyDayCheckBox");
        Click(dialog, "autoRunCheckBox");
        Click(dialog, "netcomRadioButton");
        ShowTab(2);
        Click(dialog, "fastCheckCheckBox");
        Click(dialog, "autoUploadCheckBox");
        ShowTab(3);
        Click(dialog, "keepRadioButton");
        Click(dialog, "exitTipsCheckBox");
        Click(dialog, ok ? "okButton" : "cancelButton");
        if (ok) {
            EXPECT_EQ(Written(), (test::IniKeys{{"Path/PathType", "1"},
                                                {"Path/PathText", "/games/K/gameupdater.exe"},
                                                {"Update/AutoUpdate", "0"},
                                                {"Update/EveryDay", "1"},
                                                {"Update/AutoRun", "1"},
                                                {"Update/Server", "1"},
                                                {"OtherPlug/Value", "2"},
                                                {"Exit/IsTips", "0"},
                                                {"BKSafe/FastCheck", "0"},
                                                {"BKSafe/AutoUpload", "0"}}));
            // The game folder is the chosen file's folder: "/games/K/gameupdater.exe" gives
            // "/games/K".
            EXPECT_EQ(m_gameFolder, "/games/K");
        } else {
            EXPECT_EQ(m_program.ReadFile("GameSet.ini"), stored);
            EXPECT_EQ(m_gameFolder, "/before");
        }
    }
}

// The two caps sit below the update page's described controls: typed values
// are written, a file that never had them gets none, a stored cap can be
// cleared, and "不限" stands for 0.
TEST_F(SettingsTest, TheRateCapsLoadTypeAndWriteBack) {
    // One case per stored file and optional typed max. With 0 shown as the special "no limit"
    // text, the cases are: nothing typed writes neither key, typing 1024 writes only the max,
    // stored caps are written back, and typing 0 clears the max to "0".
    struct Case {
        const char* stored;
        int maxShown;
        int maxTyped;            // -1: left alone
        const char* maxWritten;  // nullptr: not written
        const char* playingWritten;
    };
    const Case cases[] = {
        {"", 0, -1, nullptr, nullptr},
        {"", 0, 1024, "1024", nullptr},
        {"[Update]\nMaxRateKiB=2048\nPlayingRateKiB=256\n", 2048, -1, "2048", "256"},
        {"[Update]\nMaxRateKiB=2048\nPlayingRateKiB=256\n", 2048, 0, "0", "256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " typed " + std::to_string(c.maxTyped));
        m_program.WriteFile("GameSet.ini", c.stored);
        SettingsDialog& dialog = Open();
        ShowTab(1);
        auto* maxRate = Find<QSpinBox>(dialog, "maxRateSpinBox");
        auto* playingRate = Find<QSpinBox>(dialog, "playingRateSpinBox");
        EXPECT_FALSE(maxRate->accessibleName().isEmpty());
        EXPECT_FALSE(playingRate->accessibleName().isEmpty());
        EXPECT_EQ(maxRate->value(), c.maxShown);
        // A spin box at 0 shows its special text instead of the digit.
        if (maxRate->value() == 0) {
            EXPECT_EQ(maxRate->text(), U("不限"));
        }
        if (c.maxTyped >= 0) {
            maxRate->setValue(c.maxTyped);
        }
        Click(dialog, "okButton");
        const test::IniKeys written = Written();
        const auto value = [&](const char* key) -> const char* {
            const auto at = written.find(key);
            return at == written.end() ? nullptr : at->second.c_str();
        };
        // Presence is compared first, and the value only when both sides have one. A missing key
        // then fails as a mismatch, not as a string compare.
        EXPECT_EQ(value("Update/MaxRateKiB") == nullptr, c.maxWritten == nullptr);
        if (c.maxWritten != nullptr && value("Update/MaxRateKiB") != nullptr) {
            EXPECT_STREQ(value("Update/MaxRateKiB"), c.maxWritten);
        }
        EXPECT_EQ(value("Update/PlayingRateKiB") == nullptr, c.playingWritten == nullptr);
        if (c.playingWritten != nullptr && value("Update/PlayingRateKiB") != nullptr) {
            EXPECT_STREQ(value("Update/PlayingRateKiB"), c.playingWritten);
        }
    }
}

// The path edit and Browse are enabled only under the manual option. Turning auto-update off
// leaves the once-a-day box enabled.
TEST_F(SettingsTest, TheLocationRadiosLockThePathAndOnceADayStaysFree) {
    SettingsDialog& dialog = Open();
    EXPECT_FALSE(IsEnabled(dialog, "pathLineEdit"));
    EXPECT_FALSE(IsEnabled(dialog, "browseButton"));
    Click(dialog, "manualFolderRadioButton");
    EXPECT_TRUE(IsEnabled(dialog, "pathLineEdit"));
    EXPECT_TRUE(IsEnabled(dialog, "browseButton"));
    Click(dialog, "clientFolderRadioButton");
    EXPECT_FALSE(IsEnabled(dialog, "pathLineEdit"));

    ShowTab(1);
    Click(dialog, "autoUpdateCheckBox");
    EXPECT_FALSE(Find<QCheckBox>(dialog, "autoUpdateCheckBox")->isChecked());
    EXPECT_TRUE(IsEnabled(dialog, "everyDayCheckBox"));
}

// With the manual option and an empty path, OK stores PathType=1 but keeps the old PathText and
// leaves the game folder unchanged.
TEST_F(SettingsTest, ManualWithAnEmptyPathKeepsTheOldPathAndGameFolder) {
    m_program.WriteFile("GameSet.ini", "[Path]\nPathType=0\nPathText=/old/gameupdater.exe\n");
    SettingsDialog& dialog = Open();
    Click(dialog, "manualFolderRadioButton");
    TypeInto(dialog, "pathLineEdit", QString());
    Click(dialog, "okButton");
    EXPECT_EQ(Written().at("Path/PathType"), "1");
    EXPECT_EQ(Written().at("Path/PathText"), "/old/gameupdater.exe");
    EXPECT_EQ(m_gameFolder, "/before");
}

// Server=7 matches neither radio, so both stay unchecked. OK still writes 7 and 9 back as they
// were stored.
TEST_F(SettingsTest, AStoredValueOutOfRangeSurvivesOk) {
    m_program.WriteFile("GameSet.ini", "[Update]\nServer=7\n[OtherPlug]\nValue=9\n");
    SettingsDialog& dialog = Open();
    EXPECT_FALSE(Find<QRadioButton>(dialog, "telecomRadioButton")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(dialog, "netcomRadioButton")->isChecked());
    Click(dialog, "okButton");
    EXPECT_EQ(Written().at("Update/Server"), "7");
    EXPECT_EQ(Written().at("OtherPlug/Value"), "9");
}

TEST_F(SettingsTest, ALongStoredPathIsShownCutAndKeptWhole) {
    const std::string longPath = "/games/" + std::string(300, 'k') + "/gameupdater.exe";
    m_program.WriteFile("GameSet.ini", "[Path]\nPathType=1\nPathText=" + longPath + "\n");
    SettingsDialog& dialog = Open();
    // The path is 7 + 300 + 16 = 323 characters, but the edit holds 259. Since it was not edited,
    // OK writes the stored path back whole.
    EXPECT_EQ(Find<QLineEdit>(dialog, "pathLineEdit")->text().size(), 259);
    Click(dialog, "okButton");
    EXPECT_EQ(Written().at("Path/PathText"), longPath);
}

// Return on the location tab does nothing, and Escape is ignored on the security tab. Escape on
// the last tab closes the dialog without writing any key.
TEST_F(SettingsTest, EnterDoesNothingAndEscapeIsIgnoredOnTheSecurityPage) {
    SettingsDialog& dialog = Open();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    ShowTab(2);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    ShowTab(3);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(Written().empty());
}

}  // namespace
}  // namespace kaldra::gui
