#pragma once
// The question before the program ends, with "以后不再提示我" stored as
// Exit/IsTips when the user confirms.

#include <QDialog>
#include <string>

class QCheckBox;

namespace kaldra::gui {

struct ExitConfirmModel {
    bool dontAskAgain = false;
};

class ExitConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ExitConfirmDialog(std::string programFolder, QWidget* parent = nullptr);

    ExitConfirmModel Model() const;
    // OK stores IsTips ("0" with the box ticked, else "1"); Cancel stores nothing.
    void accept() override;

private:
    std::string m_programFolder;
    QCheckBox* m_dontAsk = nullptr;
};

// True when the user confirmed the exit.
bool RunExitConfirmDialog(QWidget* parent, const std::string& programFolder);

}  // namespace kaldra::gui
