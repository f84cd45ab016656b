/*
 * Reads the publisher's INI manifest in two passes. The first pass turns each line into a Section
 * holding trimmed, lower-cased keys, their values and their line numbers. The second pass
 * interprets the [Publish] section and each [Plugin FOLDER] section into a Manifest. Every failure
 * fills error with the file, the line and the reason, then returns nullopt, so a caller gets
 * either a whole manifest or none. Keys a section holds but the second pass never asked for are
 * refused, which catches misspelt settings.
 */
#include "publish/Manifest.h"

#include <charconv>
#include <map>
#include <set>
#include <sstream>

#include "platform/FileSystem.h"

namespace kaldra::publish {
namespace {

// Strips blanks, tabs and carriage returns at both ends. A line made only of these gives an empty
// string, which the reader then skips as blank.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Folds ASCII letters only. Bytes of multibyte UTF-8 characters lie above 'Z' and pass through
// unchanged, so non-ASCII names are compared as written.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Succeeds only when from_chars consumes the whole text. "12" gives 12, while "12a", " 12", "+12"
// and an empty string fail: from_chars takes no leading blank or plus sign, and "12a" leaves a
// byte over.
bool ToInt(const std::string& text, long long& value) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

// One bracketed section as read. line is where its header stood, for messages; values maps each
// lower-cased key to its trimmed value and the line it came from.
struct Section {
    std::string name;
    int line = 0;
    std::map<std::string, std::pair<std::string, int>> values;  // lower-case key
};

}  // namespace

std::optional<Manifest> LoadManifest(const std::string& path, std::string& error) {
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        error = "cannot read the manifest " + path;
        return std::nullopt;
    }
    std::vector<Section> sections;
    std::istringstream in(*text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // Three marker bytes at the very start of the first line are dropped before trimming, so a
        // file saved with them still opens with its first section.
        if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) {
            raw.erase(0, 3);
        }
        const std::string line = Trim(raw);
        // Trimming happens first, so an indented ';' or '#' line is skipped as a comment too.
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = where + "a section line must end with ']'";
                return std::nullopt;
            }
            // A header "[ Plugin Maps ]" becomes the name "Plugin Maps": the brackets are cut and
            // the inside is trimmed. Sections stay in file order, which is the order plugins are
            // later published in.
            sections.push_back({Trim(line.substr(1, line.size() - 2)), lineNo, {}});
            continue;
        }
        const auto eq = line.find('=');
        // A key line before any header is refused. Only the first '=' splits, so a value may
        // itself hold '='.
        if (eq == std::string::npos || sections.empty()) {
            error = where + "expected KEY=VALUE inside a section";
            return std::nullopt;
        }
        const std::string key = Lower(Trim(line.substr(0, eq)));
        // emplace fails for a key already in this section, including one differing only in letter
        // case, since keys are lower-cased first.
        if (!sections.back()
                 .values.emplace(key, std::pair{Trim(line.substr(eq + 1)), lineNo})
                 .second) {
            error = where + "key '" + key + "' appears twice in its section";
            return std::nullopt;
        }
    }

    Manifest manifest;
    // Relative names in the manifest are later joined to this folder. A bare file name has no
    // parent folder, so "./" stands in for the current one.
    manifest.folder = platform::ParentFolderOf(path);
    if (manifest.folder.empty()) {
        manifest.folder = "./";
    }
    bool sawPublish = false;
    std::set<std::string> folders;
    for (const Section& section : sections) {
        const std::string where = path + ":" + std::to_string(section.line) + ": ";
        // used collects every key the get lambda asks for, present or not; the loop after the
        // section compares it with the keys the file gave.
        std::set<std::string> used;
        auto get = [&](const std::string& key) -> std::string {
            used.insert(key);
            const auto it = section.values.find(key);
            return it == section.values.end() ? std::string() : it->second.first;
        };
        // An absent or empty value yields def. Otherwise the value must parse entirely and fit a
        // 32-bit signed int. at() cannot throw here, because a non-empty value means the key was
        // found, and the message names that key's own line.
        auto getInt = [&](const std::string& key, long long def, long long& out) {
            const std::string value = get(key);
            if (value.empty()) {
                out = def;
                return true;
            }
            if (!ToInt(value, out) || out < INT32_MIN || out > INT32_MAX) {
                error = path + ":" + std::to_string(section.values.at(key).second) + ": " + key +
                        " must be a whole number, not '" + value + "'";
                return false;
            }
            return true;
        };
        long long n = 0;
        // Section names match without regard to ASCII case, so [publish] and [PUBLISH] both count.
        if (Lower(section.name) == "publish") {
            sawPublish = true;
            manifest.baseUrl = get("baseurl");
            manifest.mirrorBaseUrl = get("mirrorbaseurl");
            // Partners "3, 17" gives 3 and 17. Each comma-separated item is trimmed, must be a
            // whole number from 0 to 999999, and may not be the common list number. An empty value
            // gives no partners.
            std::istringstream partners(get("partners"));
            std::string item;
            while (std::getline(partners, item, ',')) {
                long long p = 0;
                if (!ToInt(Trim(item), p) || p < 0 || p > 999999) {
                    error = where + "Partners must be a comma-separated list of numbers";
                    return std::nullopt;
                }
                if (p == kCommonList) {
                    error = where + "partner 9 would read the common list twice";
                    return std::nullopt;
                }
                manifest.partners.push_back(static_cast<int>(p));
            }
            if (!getInt("clientbuild", 3253, n)) {
                return std::nullopt;
            }
            manifest.clientBuild = static_cast<int>(n);
            if (!getInt("clientupdateforced", 0, n)) {
                return std::nullopt;
            }
            manifest.clientUpdateForced = n != 0;
            manifest.notesFile = get("notes");
            manifest.licenceFile = get("licence");
            manifest.updateProgram = get("updateprogram");
            manifest.clientPackage = get("clientpackage");
            manifest.scannerFolder = get("scanner");
            // An empty or absent ListKey or SavedPasswordKey keeps the default set in Manifest.
            if (const std::string key = get("listkey"); !key.empty()) {
                manifest.listKey = key;
            }
            if (const std::string key = get("savedpasswordkey"); !key.empty()) {
                manifest.savedPasswordKey = key;
            }
        } else if (Lower(section.name.substr(0, 7)) == "plugin ") {
            PluginEntry plugin;
            plugin.folder = Trim(section.name.substr(7));
            // Folder names are compared exactly as written, so "Maps" and "maps" count as two
            // folders.
            if (plugin.folder.empty() || !folders.insert(plugin.folder).second) {
                error = where + "each plugin needs its own folder name";
                return std::nullopt;
            }
            plugin.name = get("name");
            plugin.size = get("size");
            plugin.description = get("description");
            if (!getInt("default", 0, n)) {
                return std::nullopt;
            }
            plugin.defaultSelected = static_cast<int>(n);
            if (!getInt("id", 0, n)) {
                return std::nullopt;
            }
            plugin.id = static_cast<std::int32_t>(n);
            // Version defaults to -1 and Id to 0, and both are refused below, so every plugin
            // section must give both.
            if (!getInt("version", -1, n)) {
                return std::nullopt;
            }
            plugin.version = static_cast<std::int32_t>(n);
            if (!getInt("forced", 0, n)) {
                return std::nullopt;
            }
            plugin.forced = n != 0;
            if (!getInt("list", kCommonList, n)) {
                return std::nullopt;
            }
            plugin.list = static_cast<int>(n);
            if (plugin.id <= 0 || plugin.version < 0) {
                error = where + "plugin " + plugin.folder + " needs Id > 0 and Version >= 0";
                return std::nullopt;
            }
            manifest.plugins.push_back(std::move(plugin));
        } else {
            error = where + "unknown section [" + section.name + "]";
            return std::nullopt;
        }
        // This runs after the section was interpreted, so a key is unknown only when no branch
        // asked for it. The message names the line of that key, not of the header.
        for (const auto& [key, value] : section.values) {
            if (!used.count(key)) {
                error = path + ":" + std::to_string(value.second) + ": unknown key '" + key + "'";
                return std::nullopt;
            }
        }
    }
    // Both checks come after all sections, so a fault inside a section is reported before a
    // missing [Publish] or plugin section.
    if (!sawPublish) {
        error = path + ": no [Publish] section";
        return std::nullopt;
    }
    if (manifest.plugins.empty()) {
        error = path + ": no [Plugin FOLDER] section";
        return std::nullopt;
    }
    return manifest;
}

}  // namespace kaldra::publish
