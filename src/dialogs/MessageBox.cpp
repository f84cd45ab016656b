/*
 * Builds every message box in one place and, while a test script is active, answers boxes from a
 * queue instead of showing them. A single process-wide Script, guarded by its mutex, holds the
 * active flag, the queued answers, the record of asked boxes and the count of unanswered ones.
 * MessageBoxScript's static calls edit that state, and AskMessage reads it on each call. When no
 * script is active, AskMessage builds the box with MakeMessageBox, runs it modally and maps the
 * pressed button back through AnswerOf.
 */
#include "dialogs/MessageBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <deque>
#include <mutex>
#include <utility>

namespace kaldra::gui {
namespace {

struct Script {
    std::mutex mutex;
    bool active = false;
    std::deque<PromptAnswer> answers;
    std::vector<AskedMessage> asked;
    int unexpected = 0;
};

// A function-local static, built on first use and shared by every caller on any thread.
Script& TheScript() {
    static Script script;
    return script;
}

// An out-of-range value falls back to a lone Ok button.
QMessageBox::StandardButtons ButtonsOf(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok:
            return QMessageBox::Ok;
        case PromptButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// An out-of-range value gives no icon.
QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::None:
            return QMessageBox::NoIcon;
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Maps the clicked standard button back to an answer; any other value from exec goes to
// RefusingAnswer for the offered buttons.
PromptAnswer AnswerOf(int button, PromptButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Cancel:
            return PromptAnswer::Cancel;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        default:
            return RefusingAnswer(buttons);
    }
}

// What the icon tells the eye, for a screen reader.
QString IconName(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::None:
            break;
        case PromptIcon::Information:
            return QStringLiteral("信息");
        case PromptIcon::Warning:
            return QStringLiteral("警告");
        case PromptIcon::Error:
            return QStringLiteral("错误");
        case PromptIcon::Question:
            return QStringLiteral("询问");
    }
    return {};
}

}  // namespace

PromptAnswer AskMessage(QWidget* parent, const QString& caption, const QString& text,
                        PromptButtons buttons, PromptIcon icon) {
    {
        // The lock lives only in this block, so it is released before the modal box runs; a box
        // opened from within that box's event loop can take it again without deadlocking.
        Script& script = TheScript();
        std::lock_guard lock(script.mutex);
        if (script.active) {
            // Each scripted box is recorded before the queue is checked, so TakeAsked lists
            // unexpected boxes as well.
            script.asked.push_back({caption, text, buttons, icon});
            if (script.answers.empty()) {
                ++script.unexpected;
                return RefusingAnswer(buttons);
            }
            // Answers are consumed oldest first and are not checked against the buttons the box
            // offers.
            const PromptAnswer answer = script.answers.front();
            script.answers.pop_front();
            return answer;
        }
    }
    const auto box = MakeMessageBox(parent, caption, text, buttons, icon);
    return AnswerOf(box->exec(), buttons);
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& caption,
                                            const QString& text, PromptButtons buttons,
                                            PromptIcon icon) {
    auto box =
        std::make_unique<QMessageBox>(IconOf(icon), caption, text, ButtonsOf(buttons), parent);
    box->setObjectName(QStringLiteral("messageBox"));
    // Our captions rather than the toolkit's untranslated English ones.
    const std::pair<QMessageBox::StandardButton, QString> captions[] = {
        {QMessageBox::Ok, QStringLiteral("确定")},
        {QMessageBox::Cancel, QStringLiteral("取消")},
        {QMessageBox::Yes, QStringLiteral("是(&Y)")},
        {QMessageBox::No, QStringLiteral("否(&N)")},
    };
    // box->button returns null for buttons the box was not given, so only offered buttons are
    // renamed.
    for (const auto& [which, caption] : captions) {
        if (QAbstractButton* button = box->button(which)) {
            button->setText(caption);
        }
    }
    // The icon label is found by Qt's internal object name and skipped if absent; for
    // PromptIcon::None its accessible name is empty.
    if (auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        picture->setAccessibleName(IconName(icon));
    }
    return box;
}

// Starts a fresh script: queued answers, records and the unexpected count are all reset.
void MessageBoxScript::Begin() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.active = true;
    script.answers.clear();
    script.asked.clear();
    script.unexpected = 0;
}

// Only the unused answers are dropped; the records and the unexpected count stay so a test can
// still read them after ending.
void MessageBoxScript::End() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.active = false;
    script.answers.clear();
}

bool MessageBoxScript::Active() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    return script.active;
}

void MessageBoxScript::QueueAnswer(PromptAnswer answer) {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.answers.push_back(answer);
}

// Hands over the records and leaves an empty list, so each call returns only the boxes asked since
// the previous call.
std::vector<AskedMessage> MessageBoxScript::TakeAsked() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    return std::exchange(script.asked, {});
}

int MessageBoxScript::UnexpectedCount() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    return script.unexpected;
}

}  // namespace kaldra::gui
