/*
 * Asks for the game's launcher file, either through a real QFileDialog or, while FileChooserScript
 * is active, from a queue of scripted answers. All script state sits in one function-local static
 * guarded by its mutex, so the counters and queue can be touched from any thread. Begin arms and
 * resets it; End disarms it and drops leftover answers.
 */
#include "dialogs/FileChooser.h"

#include <QFileDialog>
#include <deque>
#include <mutex>
#include <utility>

namespace kaldra::gui {
namespace {

// A queued answer; an empty path is Cancel. (Held plainly rather than as an
// optional, which GCC 12 misreads as used uninitialised.)
struct Script {
    std::mutex mutex;
    bool active = false;
    std::deque<QString> answers;
    // asked counts every scripted request; unexpected counts those that found the queue empty.
    int asked = 0;
    int unexpected = 0;
};

Script& TheScript() {
    static Script script;
    return script;
}

}  // namespace

QString LauncherNameFilter() {
    return QString::fromUtf8("Kaldra执行文件(gameupdater.exe)");
}

std::optional<QString> ChooseLauncherFile(QWidget* parent) {
    {
        Script& script = TheScript();
        std::lock_guard lock(script.mutex);
        if (script.active) {
            ++script.asked;
            if (script.answers.empty()) {
                ++script.unexpected;
                return std::nullopt;
            }
            const QString answer = script.answers.front();
            script.answers.pop_front();
            // An empty queued string stands for Cancel, so a scripted answer can never be an empty
            // path.
            if (answer.isEmpty()) {
                return std::nullopt;
            }
            return answer;
        }
    }
    QFileDialog dialog(parent, QString::fromUtf8("打开"));
    dialog.setObjectName(QStringLiteral("launcherFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(LauncherNameFilter());
    dialog.setDefaultSuffix(QStringLiteral("exe"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

void FileChooserScript::Begin() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.active = true;
    script.answers.clear();
    script.asked = 0;
    script.unexpected = 0;
}

void FileChooserScript::End() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    // The counters survive End, so UnexpectedCount can still be read afterwards; Begin is what
    // zeroes them.
    script.active = false;
    script.answers.clear();
}

void FileChooserScript::QueueAnswer(std::optional<QString> answer) {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.answers.push_back(answer.value_or(QString()));
}

int FileChooserScript::TakeAskedCount() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    // std::exchange returns the count and zeroes it, so each call reports only the requests since
    // the previous one.
    return std::exchange(script.asked, 0);
}

int FileChooserScript::UnexpectedCount() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    return script.unexpected;
}

}  // namespace kaldra::gui
