#pragma once
// The open-file dialog for the game's launcher, with a test hook like
// MessageBoxScript: while scripted, the next answers come from a queue and
// nothing modal opens.

#include <QString>
#include <optional>

class QWidget;

namespace kaldra::gui {

// Asks for gameupdater.exe; the chosen full path, or nullopt when the user
// cancelled.
std::optional<QString> ChooseLauncherFile(QWidget* parent);

// The name filter the chooser offers.
QString LauncherNameFilter();

class FileChooserScript {
public:
    static void Begin();
    static void End();
    // The next answer: a full path, or nullopt for Cancel.
    static void QueueAnswer(std::optional<QString> answer);
    // How many choosers were asked for since Begin (or the last call).
    static int TakeAskedCount();
    // How many came with no queued answer (answered as Cancel).
    static int UnexpectedCount();
};

}  // namespace kaldra::gui
