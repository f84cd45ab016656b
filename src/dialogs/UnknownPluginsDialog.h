#pragma once
// The question about add-on folders the server does not know: isolate them
// (confirmed by typing "YES") or keep them, optionally as the standing
// policy. The dialog only asks; the caller isolates and stores the policy
// (ApplyUnknownPluginsAnswer).

#include <QDialog>
#include <QString>
#include <vector>

#include "frontend/Prompter.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kaldra::gui {

struct UnknownPluginRow {
    QString name;
    int fileCount = 0;
};

struct UnknownPluginsModel {
    std::vector<UnknownPluginRow> plugins;
    UnknownPluginsAnswer answer = UnknownPluginsAnswer::Keep;
    bool remember = false;  // "以后也执行相同的操作"
};

class UnknownPluginsDialog : public QDialog {
    Q_OBJECT
public:
    explicit UnknownPluginsDialog(UnknownPluginsModel model, QWidget* parent = nullptr);

    // The answer: Isolate after "隔离", Keep after "保留" or closing.
    UnknownPluginsModel Model() const;
    bool DetailsShown() const { return m_detailsShown; }

private:
    void ToggleDetails();
    void SetDetailsShown(bool shown);

    UnknownPluginsModel m_model;
    bool m_detailsShown = false;
    QLineEdit* m_confirm = nullptr;
    QCheckBox* m_remember = nullptr;
    QPushButton* m_details = nullptr;
    QPushButton* m_isolate = nullptr;
    QFrame* m_line = nullptr;
    QTreeWidget* m_list = nullptr;
};

// The rows for folder names (local names) of the interface folder, with
// their file counts. Walks the disk: call it off the GUI thread.
std::vector<UnknownPluginRow> UnknownPluginRows(const std::string& interfaceFolder,
                                                const std::vector<std::string>& names);

struct UnknownPluginsChoice {
    UnknownPluginsAnswer answer = UnknownPluginsAnswer::Keep;
    bool remember = false;
};

UnknownPluginsChoice RunUnknownPluginsDialog(QWidget* parent,
                                             std::vector<UnknownPluginRow> plugins);

}  // namespace kaldra::gui
