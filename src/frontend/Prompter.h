#pragma once
// Message boxes and questions asked from worker threads. The call blocks until
// the user answered; front ends marshal it to their own thread.

#include <string>
#include <vector>

namespace kaldra {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// The answer of a box closed without a button, or asked when nobody can
// answer any more: the refusing one it offers.
inline PromptAnswer RefusingAnswer(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok:
            return PromptAnswer::Ok;
        case PromptButtons::YesNo:
            return PromptAnswer::No;
        case PromptButtons::OkCancel:
        case PromptButtons::YesNoCancel:
            return PromptAnswer::Cancel;
    }
    return PromptAnswer::Cancel;
}

// What the unknown-plugins question can end with.
enum class UnknownPluginsAnswer { Isolate, Keep };

class Prompter {
public:
    virtual ~Prompter() = default;

    // caption, text: UTF-8 texts shown as they are.
    virtual PromptAnswer Ask(const std::string& caption, const std::string& text,
                             PromptButtons buttons, PromptIcon icon) = 0;

    // The unknown-plugins question: folder names (UTF-8) the server does not
    // know. rememberChoice is set when the user asks to keep the answer as the
    // policy.
    virtual UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                                   bool& rememberChoice) = 0;

    // The settings dialog, modal, when the game launcher is missing; the game
    // path is read again from GameSet.ini afterwards. Front ends without the
    // dialog tell the user how to set the path.
    virtual void RunSettingsDialog() {}
};

}  // namespace kaldra
