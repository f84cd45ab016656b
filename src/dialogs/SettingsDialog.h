#pragma once
// The settings dialog: four tabs (game location, update options, security,
// miscellaneous) over one model; OK hands the model back, Cancel drops it.

#include <QDialog>

#include "config/SettingsChoices.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kaldra::gui {
class UpdateOptionControls;
}
class QTabWidget;

namespace kaldra::gui {

class GameLocationControls;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(const SettingsChoices& model, QWidget* parent = nullptr);

    // The values as the pages show them; a radio group with nothing checked
    // (a stored value out of its range) keeps the loaded value.
    SettingsChoices Model() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* BuildLocationPage();
    QWidget* BuildUpdatePage();
    QWidget* BuildScannerPage();
    QWidget* BuildMiscPage();

    SettingsChoices m_model;
    QString m_loadedPathText;
    QTabWidget* m_tabs = nullptr;
    GameLocationControls* m_location = nullptr;
    UpdateOptionControls* m_updateOptions = nullptr;
    QButtonGroup* m_server = nullptr;
    QComboBox* m_gameVersion = nullptr;
    QSpinBox* m_maxRate = nullptr;
    QSpinBox* m_playingRate = nullptr;
    QCheckBox* m_fastCheck = nullptr;
    QCheckBox* m_autoUpload = nullptr;
    QButtonGroup* m_otherPlug = nullptr;
    QCheckBox* m_exitTips = nullptr;
};

}  // namespace kaldra::gui
