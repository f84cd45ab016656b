/*
 * Drives the setup wizard with real mouse clicks and typed text, then checks its pages, labels,
 * buttons and the GameSet.ini keys it leaves in the program folder. Each test gets two temporary
 * folders, a launcher file in the game folder, scripted message boxes and file chooser, and a
 * wizard opened with a three-record catalogue whose shortcut callback only counts its calls. Run
 * turns named steps into clicks, so a case is a list of step names. The wizard's pages follow in
 * the order Welcome, GameDirectory, GameVersion, UpdateOptions, PluginChoice and Finish, one Next
 * press each.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/DialogEntry.h"
#include "dialogs/FileChooser.h"
#include "dialogs/MessageBox.h"
#include "kit/ModalGuard.h"
#include "kit/WidgetDriver.h"
#include "platform/FileSystem.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

// The expected texts are non-ASCII, so they are decoded from UTF-8 rather than from Latin-1.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Two named plugins with opposite defaults and the main interface plugin,
// folder only, last.
std::vector<PluginInfo> Catalogue() {
    // Alpha's 1 and Beta's 0 come back as PlugA=1 and PlugB=0 on the default paths below; the
    // nameless Base record gets no list row, yet those paths still expect Base=1.
    return {{"Alpha", "10KB", "PlugA", "first plugin", 1},
            {"Beta", "20KB", "PlugB", "second plugin", 0},
            {"", "", "Base", "", 0}};
}

class WizardTest : public ::testing::Test {
protected:
    // Both scripts start before any wizard opens, so a message box or chooser answers from a queue
    // instead of waiting for a person.
    void SetUp() override {
        MessageBoxScript::Begin();
        FileChooserScript::Begin();
        // The launcher path returned here is what the "browse" step hands the chooser, and what a
        // written Path/PathText is compared against.
        m_launcher = m_game.WriteFile("gameupdater.exe", "MZ");
    }
    // A chooser that opened with no queued answer fails the test here, after the test body has
    // run.
    void TearDown() override {
        EXPECT_EQ(FileChooserScript::UnexpectedCount(), 0);
        FileChooserScript::End();
        MessageBoxScript::End();
    }

    // Assigning to m_wizard destroys the previous wizard, so a loop can open a fresh one per case;
    // the callback only counts the desktop shortcut requests.
    SetupWizardDialog& Open(std::vector<PluginInfo> catalogue = Catalogue()) {
        m_wizard = OpenSetupWizard(nullptr, m_program.Path(), catalogue, [this] { ++m_shortcuts; });
        // Shown so that visibility checks and real mouse clicks behave as they do for a player; a
        // hidden widget reports itself not visible.
        m_wizard->show();
        return *m_wizard;
    }

    // Runs a click path; see the step names below.
    void Run(const std::vector<std::string>& path) {
        for (const std::string& step : path) {
            // Names the step in any failure reported while it runs, such as a missing control.
            SCOPED_TRACE(step);
            if (step == "next") {
                Click(*m_wizard, "nextButton");
            } else if (step == "back") {
                Click(*m_wizard, "backButton");
            } else if (step == "cancel") {
                Click(*m_wizard, "cancelButton");
            } else if (step == "client") {
                Click(*m_wizard, "clientFolderRadioButton");
            } else if (step == "manual") {
                Click(*m_wizard, "manualFolderRadioButton");
            } else if (step == "browse") {
                // Queued before the click, because the click opens the chooser and it takes the
                // next queued answer.
                FileChooserScript::QueueAnswer(QString::fromStdString(m_launcher));
                Click(*m_wizard, "browseButton");
            } else if (step == "browse-cancel") {
                // An empty answer is how the script reports a cancelled chooser.
                FileChooserScript::QueueAnswer(std::nullopt);
                Click(*m_wizard, "browseButton");
            } else if (step == "type-missing") {
                // TypeInto clears the field first, so this always leaves exactly the missing
                // file's path.
                TypeInto(*m_wizard, "pathLineEdit", QString::fromStdString(m_game / "missing.exe"));
            } else if (step == "own-launcher") {
                // Puts a launcher into the program folder; without it the client-folder choice is
                // refused with an error box.
                m_program.WriteFile("gameupdater.exe", "MZ");
            } else if (step == "auto-update" || step == "every-day" || step == "auto-run" ||
                       step == "shortcut") {
                const std::string name = step == "auto-update" ? "autoUpdateCheckBox"
                                         : step == "every-day" ? "everyDayCheckBox"
                                         : step == "auto-run"  ? "autoRunCheckBox"
                                                               : "desktopShortcutCheckBox";
                Click(*m_wizard, name.c_str());
            } else if (step == "custom") {
                Click(*m_wizard, "customPluginsRadioButton");
            } else if (step == "default") {
                Click(*m_wizard, "defaultPluginsRadioButton");
            } else if (step == "select-all") {
                Click(*m_wizard, "selectAllButton");
            } else if (step == "clear-all") {
                Click(*m_wizard, "clearAllButton");
            } else {
                // Records the failure and goes on with the remaining steps.
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    // Reads the program folder's GameSet.ini as "Section/Key" pairs, the form the expected maps
    // below use.
    test::IniKeys Written() const { return test::ReadIniKeys(m_program / "GameSet.ini"); }

    test::TempDir m_program;
    test::TempDir m_game;
    std::string m_launcher;
    std::unique_ptr<SetupWizardDialog> m_wizard;
    int m_shortcuts = 0;
    // Rejects any modal window the test did not expect, so a test fails instead of blocking.
    ModalGuard m_guard;
};

TEST_F(WizardTest, OpensOnTheWelcomePageWithBackDisabled) {
    SetupWizardDialog& wizard = Open();
    EXPECT_EQ(wizard.windowTitle(), U("欢迎"));
    EXPECT_EQ(wizard.size(), QSize(500, 380));
    EXPECT_EQ(Find<QWidget>(wizard, "headerWidget")->height(), 60);
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeTitleLabel")->text(), U("欢迎使用MorvikKaldra插件"));
    EXPECT_EQ(Find<QLabel>(wizard, "continueLabel")->text(), U("要继续，请单击“下一步”。"));
    EXPECT_FALSE(IsEnabled(wizard, "backButton"));
    EXPECT_TRUE(IsEnabled(wizard, "nextButton"));
    // The shortcut box starts checked, but it is shown only on the Finish page.
    EXPECT_FALSE(IsShown(wizard, "desktopShortcutCheckBox"));
    EXPECT_TRUE(Find<QCheckBox>(wizard, "desktopShortcutCheckBox")->isChecked());
}

struct ClickPath {
    const char* what;
    std::vector<std::string> path;
    test::IniKeys written;  // empty: GameSet.ini must not exist
    // How many times the shortcut callback must have run.
    int shortcuts;
};

TEST_F(WizardTest, ClickPathsWriteTheExpectedSettings) {
    const test::IniKeys defaultsByClientFolder = {
        {"Path/PathType", "0"},  {"Update/AutoUpdate", "1"}, {"Update/EveryDay", "0"},
        {"Update/AutoRun", "0"}, {"UpdatePlug/PlugA", "1"},  {"UpdatePlug/PlugB", "0"},
        {"UpdatePlug/Base", "1"}};
    // A manual path writes PathType 1 and adds PathText, which the client folder leaves out.
    test::IniKeys manual = defaultsByClientFolder;
    manual["Path/PathType"] = "1";
    manual["Path/PathText"] = "<launcher>";
    test::IniKeys autoUpdateOff = defaultsByClientFolder;
    autoUpdateOff["Update/AutoUpdate"] = "0";
    // The path ticks once-a-day before turning auto update off, and that mark is still written as
    // 1.
    autoUpdateOff["Update/EveryDay"] = "1";
    autoUpdateOff["Update/AutoRun"] = "1";
    test::IniKeys allCleared = defaultsByClientFolder;
    allCleared["UpdatePlug/PlugA"] = "0";
    test::IniKeys allSelected = defaultsByClientFolder;
    allSelected["UpdatePlug/PlugB"] = "1";

    // Six Next presses finish a path: for example own-launcher, next (GameDirectory), client, next
    // (GameVersion), next (UpdateOptions), next (PluginChoice), next (Finish), next (accept).
    const ClickPath cases[] = {
        {"defaults with the client folder",
         {"own-launcher", "next", "client", "next", "next", "next", "next", "next"},
         defaultsByClientFolder,
         1},
        {"manual path chosen with the file chooser",
         {"next", "browse", "next", "next", "next", "next", "next"},
         manual,
         1},
        {"finish -> back -> forward again",
         {"own-launcher", "next", "client", "next", "next", "next", "next", "back", "next", "next"},
         defaultsByClientFolder,
         1},
        {"once a day checked, then auto update off: the mark stays and is written",
         {"own-launcher", "next", "client", "next", "next", "every-day", "auto-update", "auto-run",
          "next", "next", "next"},
         autoUpdateOff,
         1},
        {"clear all, then back to default plugins: the cleared marks are written",
         {"own-launcher", "next", "client", "next", "next", "next", "custom", "clear-all",
          "default", "next", "next"},
         allCleared,
         1},
        {"select all never unmarks the last entry's 1",
         {"own-launcher", "next", "client", "next", "next", "next", "custom", "select-all", "next",
          "next"},
         allSelected,
         1},
        {"no shortcut when its box is cleared",
         {"own-launcher", "next", "client", "next", "next", "next", "next", "shortcut", "next"},
         defaultsByClientFolder,
         0},
    };
    for (const ClickPath& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's settings file and launcher, so every case starts without
        // either.
        m_program.WriteFile("GameSet.ini", "");
        platform::DeleteFileAt(m_program / "GameSet.ini");
        platform::DeleteFileAt(m_program / "gameupdater.exe");
        m_shortcuts = 0;
        Open();
        Run(c.path);
        EXPECT_EQ(m_wizard->result(), QDialog::Accepted);
        test::IniKeys expected = c.written;
        // Only cases that expect a PathText get the launcher path, which is known only once the
        // temporary game folder exists.
        if (expected.count("Path/PathText")) {
            expected["Path/PathText"] = m_launcher;
        }
        EXPECT_EQ(Written(), expected);
        EXPECT_EQ(m_shortcuts, c.shortcuts);
        // None of these paths may ask any question.
        EXPECT_TRUE(MessageBoxScript::TakeAsked().empty());
    }
}

TEST_F(WizardTest, AManualPathMustBeChosenBeforeNextAndMustExist) {
    SetupWizardDialog& wizard = Open();
    Run({"next"});
    ASSERT_EQ(wizard.CurrentStep(), SetupWizardDialog::GameDirectory);
    EXPECT_EQ(wizard.windowTitle(), U("MorvikKaldra设置向导"));
    EXPECT_EQ(Find<QLabel>(wizard, "headerTitleLabel")->text(), U("Kaldra目录"));
    EXPECT_TRUE(IsEnabled(wizard, "backButton"));
    // Next starts disabled here: the manual choice is selected and no path is stored yet.
    EXPECT_FALSE(IsEnabled(wizard, "nextButton"));

    // Typing alone does not enable Next, nor does a cancelled chooser.
    Run({"type-missing", "browse-cancel"});
    EXPECT_FALSE(IsEnabled(wizard, "nextButton"));
    // The other radio does, and coming back to the manual one with no stored
    // path disables it again.
    Run({"client"});
    EXPECT_TRUE(IsEnabled(wizard, "nextButton"));
    EXPECT_FALSE(IsEnabled(wizard, "pathLineEdit"));
    Run({"manual"});
    EXPECT_FALSE(IsEnabled(wizard, "nextButton"));
    EXPECT_TRUE(IsEnabled(wizard, "browseButton"));

    // Chosen, then edited by hand to a missing file: Next checks it.
    Run({"browse"});
    EXPECT_TRUE(IsEnabled(wizard, "nextButton"));
    EXPECT_EQ(Find<QLineEdit>(wizard, "pathLineEdit")->text(), QString::fromStdString(m_launcher));
    // Queued before the click that raises the error box, so the box closes at once.
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    Run({"type-missing", "next"});
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, U("错误的位置"));
    EXPECT_EQ(asked[0].text, U("无法找到Kaldra可执行文件，请重新指定位置。"));
    EXPECT_EQ(asked[0].icon, PromptIcon::Error);
    // A refused Next keeps the page and the typed text.
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::GameDirectory);
    EXPECT_EQ(Find<QLineEdit>(wizard, "pathLineEdit")->text(),
              QString::fromStdString(m_game / "missing.exe"));

    // The client folder without its own launcher is refused the same way.
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    Run({"client", "next"});
    EXPECT_EQ(MessageBoxScript::TakeAsked().size(), 1u);
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::GameDirectory);
    // The same client-folder choice passes once the program folder holds its own launcher.
    Run({"own-launcher", "next"});
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::GameVersion);
    EXPECT_EQ(Find<QLabel>(wizard, "headerTitleLabel")->text(), U("选择插件版本"));
}

TEST_F(WizardTest, FinishBackToWelcomeShowsTheWelcomeTextsAgain) {
    SetupWizardDialog& wizard = Open();
    Run({"own-launcher", "next", "client", "next", "next", "next", "next"});
    ASSERT_EQ(wizard.CurrentStep(), SetupWizardDialog::Finish);
    EXPECT_EQ(wizard.windowTitle(), U("完成"));
    EXPECT_EQ(Find<QPushButton>(wizard, "nextButton")->text(), U("完成"));
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeTitleLabel")->text(), U("正在完成KaldraMorvik插件配置"));
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeSubtitleLabel")->text(),
              U("您已经成功地为KaldraMorvik插件配置好了参数。"));
    EXPECT_EQ(Find<QLabel>(wizard, "continueLabel")->text(), U("要关闭这个向导，请单击“完成”。"));
    EXPECT_TRUE(IsShown(wizard, "desktopShortcutCheckBox"));
    EXPECT_FALSE(IsShown(wizard, "welcomeDescriptionLabel"));

    Run({"back"});
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::PluginChoice);
    EXPECT_EQ(Find<QPushButton>(wizard, "nextButton")->text(), U("下一步"));
    EXPECT_EQ(Find<QLabel>(wizard, "headerTitleLabel")->text(), U("选择插件"));
    // From PluginChoice, four Back presses pass UpdateOptions, GameVersion and GameDirectory to
    // Welcome.
    Run({"back", "back", "back", "back"});
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::Welcome);
    EXPECT_EQ(wizard.windowTitle(), U("欢迎"));
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeTitleLabel")->text(), U("欢迎使用KaldraMorvik插件"));
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeSubtitleLabel")->text(),
              U("本向导可以帮助您轻松的配置KaldraMorvik插件的参数"));
    EXPECT_EQ(Find<QLabel>(wizard, "continueLabel")->text(), U("要继续，请单击“下一步”。"));
    EXPECT_FALSE(IsShown(wizard, "desktopShortcutCheckBox"));
    EXPECT_TRUE(IsShown(wizard, "welcomeDescriptionLabel"));
    EXPECT_FALSE(IsEnabled(wizard, "backButton"));

    // The client choice and its launcher are kept, so five Next presses lead straight back to
    // Finish.
    Run({"next", "next", "next", "next", "next"});
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::Finish);
    EXPECT_EQ(Find<QLabel>(wizard, "welcomeTitleLabel")->text(), U("正在完成KaldraMorvik插件配置"));
    EXPECT_TRUE(IsShown(wizard, "desktopShortcutCheckBox"));
}

TEST_F(WizardTest, OnceADayFollowsAutoUpdate) {
    SetupWizardDialog& wizard = Open();
    Run({"own-launcher", "next", "client", "next", "next"});
    ASSERT_EQ(wizard.CurrentStep(), SetupWizardDialog::UpdateOptions);
    EXPECT_TRUE(IsEnabled(wizard, "everyDayCheckBox"));
    // Auto update starts on, so this click turns it off after once-a-day was ticked.
    Run({"every-day", "auto-update"});
    EXPECT_FALSE(IsEnabled(wizard, "everyDayCheckBox"));
    EXPECT_TRUE(Find<QCheckBox>(wizard, "everyDayCheckBox")->isChecked());
    Run({"auto-update"});
    EXPECT_TRUE(IsEnabled(wizard, "everyDayCheckBox"));
}

TEST_F(WizardTest, ThePluginRowsHideBehindDefaultPlugins) {
    SetupWizardDialog& wizard = Open();
    Run({"own-launcher", "next", "client", "next", "next", "next"});
    ASSERT_EQ(wizard.CurrentStep(), SetupWizardDialog::PluginChoice);
    EXPECT_TRUE(Find<QRadioButton>(wizard, "defaultPluginsRadioButton")->isChecked());
    EXPECT_FALSE(IsShown(wizard, "pluginListView"));
    EXPECT_FALSE(IsShown(wizard, "selectAllButton"));
    Run({"custom"});
    EXPECT_TRUE(IsShown(wizard, "pluginListView"));
    EXPECT_TRUE(IsShown(wizard, "clearAllButton"));
    // Folder-only records get no row.
    EXPECT_EQ(Find<QTreeWidget>(wizard, "pluginListView")->topLevelItemCount(), 2);
}

TEST_F(WizardTest, CancelOnEveryStepWritesNothing) {
    const std::vector<std::string> forward = {"own-launcher", "next", "client", "next",
                                              "next",         "next", "next"};
    // Steps reached after 1, 2, ... Next presses of the forward path.
    const std::size_t cutAfter[] = {0, 2, 4, 5, 6, 7};
    for (std::size_t cut : cutAfter) {
        SCOPED_TRACE("cancel after " + std::to_string(cut) + " steps");
        // An existing file with one key shows that cancelling leaves it exactly as it was.
        m_program.WriteFile("GameSet.ini", "[Update]\nAutoUpdate=0\n");
        m_shortcuts = 0;
        Open();
        // The first cut steps of the forward path.
        Run(std::vector<std::string>(forward.begin(),
                                     forward.begin() + static_cast<std::ptrdiff_t>(cut)));
        Run({"cancel"});
        EXPECT_EQ(m_wizard->result(), QDialog::Rejected);
        EXPECT_EQ(Written(), (test::IniKeys{{"Update/AutoUpdate", "0"}}));
        EXPECT_EQ(m_shortcuts, 0);
    }
}

TEST_F(WizardTest, EscapeIsSwallowedOnTheGameDirectoryPageOnly) {
    SetupWizardDialog& wizard = Open();
    Run({"next"});
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_TRUE(wizard.isVisible());
    // Return does not leave the page either.
    QTest::keyClick(&wizard, Qt::Key_Return);
    EXPECT_EQ(wizard.CurrentStep(), SetupWizardDialog::GameDirectory);
    Run({"back"});
    // On the Welcome page Escape closes the wizard as rejected.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_TRUE(Written().empty());
}

TEST_F(WizardTest, AnEmptyCatalogueWritesNoPluginKeys) {
    Open({});
    // Select all has no rows to mark, and not even Base's key is written.
    Run({"own-launcher", "next", "client", "next", "next", "next", "custom", "select-all", "next",
         "next"});
    EXPECT_EQ(Written(), (test::IniKeys{{"Path/PathType", "0"},
                                        {"Update/AutoUpdate", "1"},
                                        {"Update/EveryDay", "0"},
                                        {"Update/AutoRun", "0"}}));
}

}  // namespace
}  // namespace kaldra::gui
