/*
 * Turns the small dialogs' answers into GameSet.ini values in the program folder; each save is a
 * single key write whose success is returned.
 */
#include "config/DialogChoices.h"

#include "config/LocalSettings.h"

namespace kaldra {

bool SaveServerChoice(const std::string& programFolder, int line) {
    // Any line other than 0 or 1 is refused before a write, so Server only ever receives 0 or 1
    // from here.
    if (line != 0 && line != 1) {
        return false;
    }
    return settings::WriteInt(settings::GameSetPath(programFolder), settings::kServer, line);
}

bool SaveExitTips(const std::string& programFolder, bool dontAskAgain) {
    return settings::WriteInt(settings::GameSetPath(programFolder), settings::kIsTips,
                              dontAskAgain ? 0 : 1);
}

int UnknownPluginPolicyFor(bool isolate, bool remember) {
    // Not remembering wins over the isolate choice: (true, false) and (false, false) both give 0,
    // (true, true) gives 1 and (false, true) gives 2.
    if (!remember) {
        return 0;
    }
    return isolate ? 1 : 2;
}

bool SaveUnknownPluginPolicy(const std::string& programFolder, bool isolate, bool remember) {
    return settings::WriteInt(settings::GameSetPath(programFolder), settings::kOtherPlug,
                              UnknownPluginPolicyFor(isolate, remember));
}

}  // namespace kaldra
