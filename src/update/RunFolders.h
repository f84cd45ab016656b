#pragma once
// The folders an update run writes, checked and tidied before the first
// byte lands: each must stay inside the game folder once links are
// resolved, and temporary files a killed run left there go.
//
// A link inside the game folder that leads to another place inside it (a
// plugin folder linked to a shared copy below the game folder) is followed;
// one that leads out of it, or nowhere, stops the run: the client never
// writes outside the game folder, whatever the names inside it point at.

#include <string>
#include <vector>

#include "support/Result.h"
#include "update/DownloadItems.h"

namespace kaldra {

// interface, every plugin folder and every folder a list line writes into
// (created folders, destinations' folders, unpack folders); each once.
std::vector<std::string> FoldersWrittenBy(const std::vector<DownloadItem>& items,
                                          const std::string& interfaceFolder);

// Fails, with what the user is told (UTF-8), when a folder leaves the game
// folder: the message names the first one and where it leads.
Status CheckFoldersInsideGameFolder(const std::string& gameFolder,
                                    const std::vector<std::string>& folders);

// Deletes from these folders (not below them) the temporary files our own
// writers make and a kill can leave behind: only regular files whose names
// match our own patterns, nothing else. Runs under the update lock, so no
// writer of ours is using them. Returns how many went.
int SweepLeftoverTemporaries(const std::vector<std::string>& folders);

}  // namespace kaldra
