#pragma once
// The list of catalogue plugins with a check mark each: the page of the
// plugin selection dialog, and the plugin step of the setup wizard, where the
// list hides behind the choice between default and custom plugins.

#include <QWidget>
#include <vector>

#include "config/PluginTypes.h"

class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace kaldra::gui {

class PluginListPage : public QWidget {
    Q_OBJECT
public:
    enum class Form { Wizard, Dialog };

    // marks: one per catalogue record (see LoadPluginMarks).
    PluginListPage(Form form, const std::vector<PluginInfo>& catalogue, std::vector<bool> marks,
                   QWidget* parent = nullptr);

    // The marks as the rows show them; records without a row keep theirs.
    std::vector<bool> Marks() const;

private:
    // Every record but the last, checked or not.
    void SetAllMarks(bool checked);
    void ShowList(bool shown);

    std::vector<bool> m_marks;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clearAll = nullptr;
    QRadioButton* m_defaultPlugins = nullptr;
    QRadioButton* m_customPlugins = nullptr;
};

}  // namespace kaldra::gui
