#pragma once
// Every message box of the window client goes through here, so they share one
// look and a test can answer them: in scripted mode the next answers come
// from a queue and nothing modal opens.

#include <QString>
#include <memory>
#include <vector>

#include "frontend/Prompter.h"

class QMessageBox;
class QWidget;

namespace kaldra::gui {

// Shows a modal box on the calling (GUI) thread and returns the button
// pressed; closing the box counts as Cancel, No or Ok, whichever it offers.
PromptAnswer AskMessage(QWidget* parent, const QString& caption, const QString& text,
                        PromptButtons buttons, PromptIcon icon);

// The box AskMessage shows, not yet shown: for the screenshots.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& caption,
                                            const QString& text, PromptButtons buttons,
                                            PromptIcon icon);

// What a scripted box would have shown.
struct AskedMessage {
    QString caption;
    QString text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
};

// Test hook. While scripted, AskMessage records each box and returns the
// next queued answer; with the queue empty it records an unexpected box and
// answers Cancel (or Ok for an Ok-only box) instead of waiting for a click.
class MessageBoxScript {
public:
    static void Begin();
    static void End();
    static bool Active();
    static void QueueAnswer(PromptAnswer answer);
    // The boxes shown since Begin (or the last Take), oldest first.
    static std::vector<AskedMessage> TakeAsked();
    // How many boxes came with no queued answer.
    static int UnexpectedCount();
};

}  // namespace kaldra::gui
