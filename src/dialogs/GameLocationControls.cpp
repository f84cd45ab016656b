/*
 * A widget for the game location choice: two exclusive radios, one for the client's folder and one
 * for a manual folder, each with a note beneath, and a path field with a browse button. Setters
 * and getters let the owning dialog load and read the state as plain values, 0 and 1 for the
 * radios. User clicks on the radios are re-emitted as clientFolderClicked and manualFolderClicked.
 * A file picked through Browse lands in the field and raises launcherChosen.
 */
#include "dialogs/GameLocationControls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/FileChooser.h"

namespace kaldra::gui {
namespace {

QLabel* NoteLabel(const char* text, QWidget* parent) {
    // Wrapping lets long notes break within the grid column rather than widen the window.
    auto* note = new QLabel(QString::fromUtf8(text), parent);
    note->setWordWrap(true);
    return note;
}

}  // namespace

GameLocationControls::GameLocationControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gameLocationControls"));
    m_clientFolder = new QRadioButton(QString::fromUtf8("插件所在文件夹"), this);
    m_clientFolder->setObjectName(QStringLiteral("clientFolderRadioButton"));
    QLabel* clientNote = NoteLabel(
        "一般情况下，本插件被放置在Kaldra所在的文件夹下，采用这种方式，插件会自动寻找当前路径下的"
        "gameupdater.exe并运行。",
        this);
    clientNote->setObjectName(QStringLiteral("clientFolderNoteLabel"));
    m_manualFolder = new QRadioButton(QString::fromUtf8("手动设置目录"), this);
    m_manualFolder->setObjectName(QStringLiteral("manualFolderRadioButton"));
    QLabel* manualNote = NoteLabel(
        "假如你的KaldraMorvik插件并非放置在Kaldra的文件夹里，你可以采用这种方式指定Kaldra所在的位"
        "置",
        this);
    manualNote->setObjectName(QStringLiteral("manualFolderNoteLabel"));
    // Group ids 0 and 1 match the numbers SetPathType and PathType use; the group, owned by this
    // widget, keeps just one radio checked.
    auto* group = new QButtonGroup(this);
    group->addButton(m_clientFolder, 0);
    group->addButton(m_manualFolder, 1);

    auto* location = new QLabel(QString::fromUtf8("位置"), this);
    location->setObjectName(QStringLiteral("locationLabel"));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("pathLineEdit"));
    m_path->setAccessibleName(QString::fromUtf8("位置"));
    location->setBuddy(m_path);
    m_browse = new QPushButton(QString::fromUtf8("浏览..."), this);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    // Off so that Enter in the path field does not press Browse when the controls sit in a dialog.
    m_browse->setAutoDefault(false);

    // Notes sit under their radio, indented to its text.
    const int indent = m_clientFolder->sizeHint().height();
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Column 0 holds nothing but the radios, which span both columns, so the notes and the path
    // row in column 1 start at about where the radio text does.
    layout->setColumnMinimumWidth(0, indent);
    layout->addWidget(m_clientFolder, 0, 0, 1, 2);
    layout->addWidget(clientNote, 1, 1);
    layout->addWidget(m_manualFolder, 2, 0, 1, 2);
    layout->addWidget(manualNote, 3, 1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(location);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    layout->addLayout(pathRow, 4, 1);
    layout->setVerticalSpacing(6);

    // clicked fires on user clicks, not on setChecked, so SetPathType changes the radios without
    // emitting these signals.
    connect(m_clientFolder, &QRadioButton::clicked, this,
            &GameLocationControls::clientFolderClicked);
    connect(m_manualFolder, &QRadioButton::clicked, this,
            &GameLocationControls::manualFolderClicked);
    connect(m_browse, &QPushButton::clicked, this, &GameLocationControls::Browse);
}

void GameLocationControls::SetPathType(int pathType) {
    m_clientFolder->setChecked(pathType == 0);
    m_manualFolder->setChecked(pathType == 1);
}

int GameLocationControls::PathType() const {
    if (m_clientFolder->isChecked()) {
        return 0;
    }
    // -1 when neither radio is checked, as before any SetPathType call.
    return m_manualFolder->isChecked() ? 1 : -1;
}

void GameLocationControls::SetPathText(const QString& text) {
    m_path->setText(text);
}

QString GameLocationControls::PathText() const {
    return m_path->text();
}

// The field and the button go together, so a disabled location cannot be changed by browsing
// either.
void GameLocationControls::SetPathEditable(bool editable) {
    m_path->setEnabled(editable);
    m_browse->setEnabled(editable);
}

void GameLocationControls::FocusFirst() {
    if (m_manualFolder->isChecked()) {
        m_path->setFocus();
    } else {
        m_clientFolder->setFocus();
    }
}

void GameLocationControls::Browse() {
    const std::optional<QString> chosen = ChooseLauncherFile(window());
    // A cancelled chooser leaves the text as it was and emits nothing.
    if (!chosen) {
        return;
    }
    m_path->setText(*chosen);
    Q_EMIT launcherChosen();
}

}  // namespace kaldra::gui
