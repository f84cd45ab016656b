#pragma once
// The two ways to name the game's launcher, with their notes, the path box
// and "浏览...": shared by the wizard's game directory page and the settings
// dialog's location page, which differ only in what the clicks enable.

#include <QWidget>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kaldra::gui {

class GameLocationControls : public QWidget {
    Q_OBJECT
public:
    explicit GameLocationControls(QWidget* parent = nullptr);

    // 0: the client's own folder; 1: the path box names the launcher. Any
    // other value checks neither radio.
    void SetPathType(int pathType);
    // -1 when neither radio is checked.
    int PathType() const;
    void SetPathText(const QString& text);
    QString PathText() const;

    // The path box and "浏览..." follow the manual choice.
    void SetPathEditable(bool editable);

    QLineEdit* PathEdit() const { return m_path; }
    // Focus on the path box for a manual choice, else on the chosen radio.
    void FocusFirst();

Q_SIGNALS:
    void clientFolderClicked();
    void manualFolderClicked();
    // "浏览..." ended with a file chosen; it is in the path box already.
    void launcherChosen();

private:
    void Browse();

    QRadioButton* m_clientFolder = nullptr;
    QRadioButton* m_manualFolder = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
};

}  // namespace kaldra::gui
