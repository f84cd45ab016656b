#pragma once
// Add-on folders the server does not know: finding them, the standing policy
// of OtherPlug/Value, and isolating them into interface.obsoleted beside the
// interface folder, where the game no longer loads them.
//
// Isolation never loses a file: a move is a rename where source and target
// share a file system, else a copy whose source is deleted only after the
// copy succeeded.

#include <string>

#include <string_view>
#include <vector>

#include "frontend/Prompter.h"
#include "support/Result.h"
#include "update/RunInputs.h"
#include "update/RunServices.h"
#include "update/UpdateSession.h"

namespace kaldra {

inline constexpr std::string_view kInterfaceFolderName = "interface";
inline constexpr std::string_view kIsolationFolderName = "interface.obsoleted";

// gameFolder/interface and gameFolder/interface.obsoleted.
std::string InterfaceFolderOf(const std::string& gameFolder);
std::string IsolationFolderOf(const std::string& gameFolder);

// For every direct subfolder of folder whose name does not begin with "."
// and is no entry of knownFolders (GBK, exact): appends its full path to
// paths and its name to names, in name order. A folder that cannot be listed
// gives nothing.
void ListUnknownFolders(const std::string& folder, const std::vector<std::string>& knownFolders,
                        std::vector<std::string>& paths, std::vector<std::string>& names);

// The unknown-plugins list's second column: for each folder name (local
// names, as ListUnknownFolders gives them) the number of files in it and its
// subfolders, "." folders not entered. A folder that cannot be listed counts
// what was reached (0 if nothing). Walks the disk: call it off the GUI thread.
std::vector<int> CountPluginFiles(const std::string& interfaceFolder,
                                  const std::vector<std::string>& names);

// Moves the content of source into target (created when missing), keeping
// relative paths, except every folder whose path below source contains the
// name of a known folder: those stay where they are, also deep inside moved
// folders.
// Names beginning with "." are never moved. An existing target file is
// replaced unless failIfExists. Symbolic links are moved as links, never
// followed. Failures report nothing; a file that cannot be moved stays.
void MoveTreeExceptKnown(const std::string& source, const std::string& target, bool failIfExists,
                         const std::vector<std::string>& knownFolders);

// Removes every folder below each path (deepest first) and the path itself
// where they are empty; anything that still holds something stays.
void RemoveEmptyFolders(const std::vector<std::string>& paths);

// The isolation: list the unknown folders of interface, move everything but
// the known folders into interface.obsoleted, remove what the move emptied.
// Nothing moves when either folder leads out of the game folder through a
// link; the failure then says so (UTF-8). Each move is announced in the
// update session first, so an undo can bring it back. Returns the add-on
// folders moved (local names).
Result<std::vector<std::string>> IsolateUnknownPlugins(const std::string& gameFolder,
                                                       const std::vector<std::string>& knownFolders,
                                                       UpdateSession& session);
// The same in a session of its own (the isolation is then the whole change).
Status IsolateUnknownPlugins(const std::string& gameFolder,
                             const std::vector<std::string>& knownFolders);

// The server's known folders plus the add-ons the player took back from
// isolation and that are present in interface (GBK names).
std::vector<std::string> KnownWithKeptAddons(const std::string& programFolder,
                                             const std::string& gameFolder,
                                             const std::vector<std::string>& knownFolders);

// Why the question names these add-ons, and where isolated ones go (UTF-8).
inline constexpr const char* kUnknownPluginsReason =
    "服务器的插件列表里没有这些文件夹，所以它们算作不明插件。";
// "已将 N 个不明插件移到 <folder>，..." for the status line after an isolation.
std::string IsolatedStatusText(const std::string& gameFolder,
                               const std::vector<std::string>& moved);

// What the check does for a number of present add-on folders, the number of
// known folders and the policy. Counts only, not names: when some known
// add-ons are missing, unknown ones may go unnoticed.
enum class UnknownPluginAction { Ask, Isolate, Nothing };
UnknownPluginAction DecideUnknownPluginAction(std::size_t presentFolders, std::size_t knownFolders,
                                              int policy);

// What the unknown-plugins question does with its answer: isolate the game
// folder's unknown add-ons or keep them, and store the policy in the program
// folder's GameSet.ini (1 or 2 when the answer is to be remembered, else 0).
// The policy is stored even when the isolation is refused.
Status ApplyUnknownPluginsAnswer(const std::string& programFolder, const std::string& gameFolder,
                                 const std::vector<std::string>& knownFolders,
                                 UnknownPluginsAnswer answer, bool remember);
Result<std::vector<std::string>> ApplyUnknownPluginsAnswer(
    const std::string& programFolder, const std::string& gameFolder,
    const std::vector<std::string>& knownFolders, UnknownPluginsAnswer answer, bool remember,
    UpdateSession& session);

// The check after a run or after a start that found nothing to update, by the
// policy the request's settings read. A newer client announced by the server
// takes precedence: the self-update runs instead and nothing is asked or
// moved.
// The player's kept add-ons count as known. What moves is said on the status
// line, with where it went.
void UnknownPluginCheck(const RunInputs& inputs, const RunServices& services);
void UnknownPluginCheck(const RunInputs& inputs, const RunServices& services,
                        UpdateSession& session);

}  // namespace kaldra
