/*
 * Screenshots of the setup wizard page by page, reached by clicking buttons found by object name
 * rather than by setting pages directly. Each shot opens a new wizard over a scratch program
 * folder that holds a stub launcher and over a fixed plugin catalogue, then presses its list of
 * buttons in order. The lists grow by copying and appending, so each later shot replays the whole
 * path of the earlier ones. An optional path goes in through the scripted file chooser around a
 * click on the browse button. The plugin selection dialog is shot separately with the same
 * catalogue.
 */
#include <QAbstractButton>
#include <fstream>

#include "Shots.h"
#include "dialogs/DialogEntry.h"
#include "dialogs/FileChooser.h"
#include "platform/TextCodec.h"

namespace kaldra::gui::shots {
namespace {

std::vector<PluginInfo> ShotCatalogue() {
    // The plugin names and descriptions are converted to GBK, while the sizes and keys stay ASCII;
    // the last entry has empty texts.
    auto gbk = [](const char* utf8) { return platform::Utf8ToGbk(utf8); };
    return {{gbk("小地图增强"), "356KB", "MiniMap", gbk("在小地图上标出任务目标和采集点"), 1},
            {gbk("背包整合"), "88KB", "BagPack", gbk("把所有背包合成一个窗口"), 1},
            {gbk("首领计时"), "42KB", "BossTimer", gbk("首领战技能倒计时与提示"), 0},
            {gbk("聊天增强"), "64KB", "ChatPlus", gbk("频道缩写、时间戳和复制聊天内容"), 0},
            {"", "", "Base", "", 1}};
}

void Press(QWidget& window, const char* name) {
    // A missing button is skipped silently, so a wrong name gives a picture of an unchanged page
    // rather than an error.
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
        button->click();
    }
}

// A program folder holding its own launcher, so the client folder choice
// passes the location check.
std::string ProgramWithLauncher() {
    const std::string folder = ScratchFolder();
    // Only a stub is written; the folder path ends in a slash, so the file name is appended
    // directly.
    std::ofstream(folder + "gameupdater.exe") << "MZ";
    return folder;
}

// The wizard after pressing the named buttons in order.
Shot WizardShot(const char* state, std::vector<const char*> presses,
                const char* pathText = nullptr) {
    return {std::string("wizard-") + state,
            [presses, pathText]() -> std::unique_ptr<QWidget> {
                auto wizard =
                    OpenSetupWizard(nullptr, ProgramWithLauncher(), ShotCatalogue(), [] {});
                // The presses run synchronously in order, so each click sees the page that the
                // previous one led to.
                for (const char* name : presses) {
                    Press(*wizard, name);
                }
                if (pathText) {
                    // Chosen with "浏览...", as a player would, so Next is on.
                    FileChooserScript::Begin();
                    // The answer is queued between Begin and End, around the single browse click
                    // that takes it.
                    FileChooserScript::QueueAnswer(QString::fromUtf8(pathText));
                    Press(*wizard, "browseButton");
                    FileChooserScript::End();
                }
                return wizard;
            },
            {}};
}

}  // namespace

void AddWizardShots(ShotList& shots) {
    shots.push_back(WizardShot("welcome", {}));
    shots.push_back(WizardShot("directory-empty", {"nextButton"}));
    shots.push_back(
        WizardShot("directory-path", {"nextButton"}, "/home/player/游戏/Kaldra/gameupdater.exe"));
    shots.push_back(WizardShot("directory-client", {"nextButton", "clientFolderRadioButton"}));
    const std::vector<const char*> toVersion = {"nextButton", "clientFolderRadioButton",
                                                "nextButton"};
    shots.push_back(WizardShot("version", toVersion));
    // Copies are taken so that each longer path extends the previous one without changing the
    // lists already used.
    auto toOptions = toVersion;
    toOptions.push_back("nextButton");
    shots.push_back(WizardShot("options", toOptions));
    auto optionsOff = toOptions;
    optionsOff.push_back("everyDayCheckBox");
    optionsOff.push_back("autoUpdateCheckBox");
    shots.push_back(WizardShot("options-auto-off", optionsOff));
    auto toPlugins = toOptions;
    toPlugins.push_back("nextButton");
    shots.push_back(WizardShot("plugins", toPlugins));
    auto custom = toPlugins;
    custom.push_back("customPluginsRadioButton");
    shots.push_back(WizardShot("plugins-custom", custom));
    auto toFinish = toPlugins;
    toFinish.push_back("nextButton");
    shots.push_back(WizardShot("finish", toFinish));

    // This dialog gets its own scratch folder and a fresh catalogue, apart from any wizard.
    shots.push_back({"plugins-selection",
                     []() -> std::unique_ptr<QWidget> {
                         return OpenPluginSelectionDialog(nullptr, ScratchFolder(),
                                                          ShotCatalogue());
                     },
                     {}});
}

}  // namespace kaldra::gui::shots
