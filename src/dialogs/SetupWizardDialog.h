#pragma once
// The setup wizard: a white header band, five pages shown one at a time
// over six steps (the welcome page doubles as the finish page), and
// Back/Next/Cancel. It only maps its model to the controls and keeps the
// enabling rules; storing the choices is the caller's (on accepted()).

#include <QDialog>
#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "config/WizardChoices.h"

class QCheckBox;
class QComboBox;

namespace kaldra::gui {
class UpdateOptionControls;
}
class QLabel;
class QPushButton;

namespace kaldra::gui {

class GameLocationControls;
class PluginListPage;

class SetupWizardDialog : public QDialog {
    Q_OBJECT
public:
    enum Step { Welcome = 0, GameDirectory, GameVersion, UpdateOptions, PluginChoice, Finish };

    // programFolder: where the client's own gameupdater.exe would lie.
    SetupWizardDialog(const WizardChoices& model, const std::vector<PluginInfo>& catalogue,
                      const std::string& programFolder, QWidget* parent = nullptr);

    // The choices as the pages show them.
    WizardChoices Model() const;
    Step CurrentStep() const { return m_step; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildFrame();
    QWidget* BuildWelcomePage();
    QWidget* BuildGamePathPage();
    QWidget* BuildGameVersionPage();
    QWidget* BuildUpdateOptionsPage();

    void Next();
    void Back();
    void ShowStep(Step step);
    void SetHeader(Step step);
    void SetWelcomeTexts(bool finish);
    // The game directory page's values as Next takes them.
    void TakeGamePath();

    const std::string m_programFolder;
    WizardChoices m_model;
    Step m_step = Welcome;
    bool m_welcomeShownOnce = false;
    // The path as last taken from the box (typing alone does not enable Next).
    QString m_storedPathText;

    QWidget* m_header = nullptr;
    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerSubtitle = nullptr;

    QWidget* m_welcomePage = nullptr;
    QLabel* m_welcomeTitle = nullptr;
    QLabel* m_welcomeSubtitle = nullptr;
    QLabel* m_welcomeDescription = nullptr;
    QLabel* m_continueLine = nullptr;
    QCheckBox* m_desktopShortcut = nullptr;

    QWidget* m_gamePathPage = nullptr;
    GameLocationControls* m_location = nullptr;
    QWidget* m_versionPage = nullptr;
    QComboBox* m_gameVersion = nullptr;
    QWidget* m_optionsPage = nullptr;
    UpdateOptionControls* m_updateOptions = nullptr;
    PluginListPage* m_pluginPage = nullptr;

    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kaldra::gui
