#pragma once
// What the small dialogs store in GameSet.ini: the download line of the
// server selection, the exit question's "do not ask again", and the standing
// unknown-plugin policy. The dialogs map widgets; these write the keys.

#include <string>

namespace kaldra {

// Update/Server: 0 telecom, 1 netcom. Any other line is refused (false,
// nothing written).
bool SaveServerChoice(const std::string& programFolder, int line);

// Exit/IsTips: "0" when the user asked not to be asked again, else "1".
bool SaveExitTips(const std::string& programFolder, bool dontAskAgain);

// OtherPlug/Value for an answer: 1 always isolate, 2 always keep, 0 ask
// again (the answer was not to be remembered).
int UnknownPluginPolicyFor(bool isolate, bool remember);
bool SaveUnknownPluginPolicy(const std::string& programFolder, bool isolate, bool remember);

}  // namespace kaldra
