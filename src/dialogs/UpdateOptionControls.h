#pragma once
// The update options with their note, and the game version's list: shared
// by the wizard's pages and the settings dialog's update page, which differ
// only in whether "每天更新一次" follows "运行时自动更新".

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace kaldra::gui {

struct UpdateOptionFlags {
    bool autoUpdate = false;
    bool everyDay = false;
    bool autoRun = false;
};

class UpdateOptionControls : public QWidget {
public:
    // everyDayFollows: "每天更新一次" is enabled only with automatic updates
    // (its mark stays either way).
    UpdateOptionControls(UpdateOptionFlags flags, bool everyDayFollows, QWidget* parent = nullptr);

    UpdateOptionFlags Flags() const;
    QCheckBox* AutoUpdate() const { return m_autoUpdate; }

private:
    QCheckBox* m_autoUpdate = nullptr;
    QCheckBox* m_everyDay = nullptr;
    QCheckBox* m_autoRun = nullptr;
};

// The game client versions the plugins exist for; one so far.
QComboBox* MakeGameVersionComboBox(const QString& accessibleName, QWidget* parent);

}  // namespace kaldra::gui
