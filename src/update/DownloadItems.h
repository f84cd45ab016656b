#pragma once
// One file of a planned plugin, and where a line of a plugin's file list is
// fetched from and written to. Pure text rules, no disk or network.
//
// A list line has one of three forms: with "..\" it names a file elsewhere
// in the interface folder (everything after its first backslash, relative to
// interface); starting with "\" it names a file below the plugin folder;
// anything else is a file directly in the plugin folder. Every file is
// stored under its line without the last extension ("a.lua.zip" -> "a.lua").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/PluginTypes.h"
#include "update/FailedItems.h"

namespace kaldra {

struct DownloadItem {
    std::string file;         // the list line as it came (GBK)
    std::string folder;       // plugin folder (GBK)
    std::string displayName;  // GBK, shown in the status line
    std::int32_t id = 0;
    std::int32_t version = 0;
};

// The items of the current plan as the main form prepared them. Kept by the
// main form across runs: a cancelled run leaves them for the next.
struct PreparedItems {
    std::vector<DownloadItem> items;
    // Set once items holds the current plan's items; while set, preparing
    // again neither empties nor extends them.
    bool built = false;
    // Set when the last preparation stopped at a file list it could not
    // have: a run without items then fails instead of finding nothing.
    bool listsMissing = false;
    // The plugin whose file list stopped it, with the cause.
    std::optional<FailedItem> missingList;
};

enum class LineForm {
    OutsidePlugin,  // contains "..\"
    BelowPlugin,    // starts with "\"
    InPlugin,       // anything else
};

LineForm FormOfLine(std::string_view line);

// A plugin folder (GBK) as a local name; nullopt for anything but one plain
// name (empty, "." or "..", a separator or a zero byte in it, not GBK).
std::optional<std::string> PluginFolderName(std::string_view folderGbk);

// The line without its last extension (from its last "." on); "" when the
// line has no ".".
std::string StemOfLine(std::string_view line);

// The status line name of a plugin folder: the name of the first catalogue
// record with that folder, "主界面插件" (GBK) when that name is empty, ""
// when no record has the folder.
std::string DisplayNameFor(const std::vector<PluginInfo>& catalogue, std::string_view folder);

// Where one item goes.
struct ItemTarget {
    // false: the item fails without any fetch or write (a destination that
    // would leave the interface folder, a line without a stored name, a name
    // that is not GBK).
    bool valid = false;
    std::string firstUrl;  // GBK bytes, never escaped
    std::string secondUrl;
    std::string destination;   // local path (UTF-8)
    std::string unpackFolder;  // local path (UTF-8)
    // Folders to create below the plugin folder, outermost first.
    std::vector<std::string> foldersToCreate;
};

// firstBase/secondBase: the address patterns filled with the item's id,
// followed by "/". interfaceFolder: the game's interface folder (local path).
ItemTarget ResolveItemTarget(std::string_view line, std::string_view folder,
                             std::string_view firstBase, std::string_view secondBase,
                             const std::string& interfaceFolder);

}  // namespace kaldra
