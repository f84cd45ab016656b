#pragma once
// The plugin selection dialog: one tab, "基本插件", holding the plugin list
// page in dialog form, and OK/Cancel.

#include <QDialog>
#include <vector>

#include "config/PluginTypes.h"

namespace kaldra::gui {

class PluginListPage;

class PluginSelectDialog : public QDialog {
    Q_OBJECT
public:
    // marks: one per catalogue record (see LoadPluginMarks).
    PluginSelectDialog(const std::vector<PluginInfo>& catalogue, std::vector<bool> marks,
                       QWidget* parent = nullptr);

    std::vector<bool> Model() const;

private:
    PluginListPage* m_page = nullptr;
};

}  // namespace kaldra::gui
