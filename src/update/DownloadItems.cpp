/*
 * Turns a plugin file-list line into its download addresses and local paths. GBK text is walked
 * character by character for backslashes, so trail bytes are never taken for separators; names are
 * split and checked only after conversion to UTF-8. ResolveItemTarget picks the line's form,
 * builds both URLs from it, then resolves the stored name into parts anchored at the interface
 * folder, from which the destination, the unpack folder and any folders to create are joined.
 */
#include "update/DownloadItems.h"

#include <optional>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/PortableName.h"

namespace kaldra {
namespace {

// Positions of the backslash characters of a GBK text. A GBK trail byte may
// be 0x5C, so bytes are walked as characters, never searched blindly.
std::vector<std::size_t> BackslashesOf(std::string_view gbk) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        // A lead byte takes the next byte with it, so in the pair 0x95 0x5C the 0x5C is skipped; a
        // lead byte in the last position is checked alone.
        if (byte >= 0x81 && i + 1 < gbk.size()) {
            ++i;
            continue;
        }
        if (byte == '\\') {
            out.push_back(i);
        }
    }
    return out;
}

std::size_t FirstBackslash(std::string_view gbk) {
    const auto all = BackslashesOf(gbk);
    return all.empty() ? std::string_view::npos : all.front();
}

std::string SlashesForBackslashes(std::string_view gbk) {
    std::string out(gbk);
    for (const std::size_t pos : BackslashesOf(gbk)) {
        out[pos] = '/';
    }
    return out;
}

// Splits a relative name on "\" and "/" (after conversion, so no trail byte
// is mistaken for a separator) and resolves "." and "..". nullopt when the
// name is not GBK or climbs above where it starts.
std::optional<std::vector<std::string>> RelativeParts(std::string_view gbk,
                                                      std::vector<std::string> parts = {}) {
    const auto utf8 = platform::TryGbkToUtf8(gbk);
    if (!utf8) {
        return std::nullopt;
    }
    std::string part;
    // Empty parts (doubled separators) and "." vanish; ".." drops the last part kept, which may be
    // one the caller passed in.
    const auto flush = [&]() -> bool {
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (!IsPortableNamePart(part)) {
                return false;
            }
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (const char c : *utf8) {
        if (c == '\\' || c == '/') {
            if (!flush()) {
                return std::nullopt;
            }
        } else {
            part.push_back(c);
        }
    }
    if (!flush()) {
        return std::nullopt;
    }
    return parts;
}

std::string JoinUnder(const std::string& root, const std::vector<std::string>& parts,
                      std::size_t count) {
    std::string path = root;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        path = platform::JoinPath(path, parts[i]);
    }
    return path;
}

}  // namespace

std::optional<std::string> PluginFolderName(std::string_view folderGbk) {
    const auto utf8 = platform::TryGbkToUtf8(folderGbk);
    // The separator and zero-byte tests run on the converted text, where no trail byte remains.
    if (!utf8 || utf8->empty() || *utf8 == "." || *utf8 == ".." ||
        utf8->find_first_of("\\/") != std::string::npos || utf8->find('\0') != std::string::npos ||
        !IsPortableNamePart(*utf8)) {
        return std::nullopt;
    }
    return utf8;
}

LineForm FormOfLine(std::string_view line) {
    for (const std::size_t pos : BackslashesOf(line)) {
        // '.' is below every trail byte, so two dots right before a real backslash anywhere mark
        // the form: "a..\b" counts as well as "..\b".
        if (pos >= 2 && line[pos - 1] == '.' && line[pos - 2] == '.') {
            return LineForm::OutsidePlugin;
        }
    }
    // Tested after the scan, so "\..\x" stays OutsidePlugin.
    if (!line.empty() && line.front() == '\\') {
        return LineForm::BelowPlugin;
    }
    return LineForm::InPlugin;
}

std::string StemOfLine(std::string_view line) {
    // '.' is never a GBK trail byte, so a plain search is safe here.
    const std::size_t dot = line.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(line.substr(0, dot));
}

std::string DisplayNameFor(const std::vector<PluginInfo>& catalogue, std::string_view folder) {
    for (const PluginInfo& info : catalogue) {
        if (info.folder == folder) {
            return info.name.empty() ? platform::Utf8ToGbk("主界面插件") : info.name;
        }
    }
    return {};
}

ItemTarget ResolveItemTarget(std::string_view line, std::string_view folder,
                             std::string_view firstBase, std::string_view secondBase,
                             const std::string& interfaceFolder) {
    ItemTarget target;
    // A zero byte anywhere fails the item before any other rule.
    if (line.find('\0') != std::string_view::npos) {
        return target;
    }
    const std::string stem = StemOfLine(line);
    // An empty stem, from a line without a dot or with its only dot first (".zip"), has no name to
    // store under.
    if (stem.empty()) {
        return target;
    }
    switch (FormOfLine(line)) {
        case LineForm::OutsidePlugin: {
            // Example: "..\x\a.lua.zip" gives the address tail "x\a.lua.zip", its backslashes left
            // as they are, and the destination interface/x/a.lua, unpacked into interface.
            const std::string_view rest = line.substr(FirstBackslash(line) + 1);
            target.firstUrl = std::string(firstBase) + std::string(rest);
            target.secondUrl = std::string(secondBase) + std::string(rest);
            const std::size_t cut = FirstBackslash(stem);
            // The stem's first backslash can be missing when the line's last dot lies before it,
            // as in "..\x".
            if (cut == std::string::npos) {
                return target;
            }
            const auto parts = RelativeParts(std::string_view(stem).substr(cut + 1));
            if (!parts || parts->empty()) {
                return target;
            }
            // Parts start empty here, so a ".." that would leave interface has already failed in
            // RelativeParts.
            target.destination = JoinUnder(interfaceFolder, *parts, parts->size());
            target.unpackFolder = interfaceFolder;
            break;
        }
        case LineForm::BelowPlugin:
        case LineForm::InPlugin: {
            const auto folderName = PluginFolderName(folder);
            if (!folderName) {
                return target;
            }
            const bool below = FormOfLine(line) == LineForm::BelowPlugin;
            // Example with folder F: "a.lua.zip" gives the tail "/a.lua.zip", and "\sub\a.lua.zip"
            // gives "/sub/a.lua.zip".
            const std::string tail =
                below ? SlashesForBackslashes(line) : std::string(1, '/').append(line);
            target.firstUrl = std::string(firstBase) + std::string(folder) + tail;
            target.secondUrl = std::string(secondBase) + std::string(folder) + tail;
            // Seeded with the plugin folder, so ".." may leave it but not interface: "../x.lua"
            // resolves to the single part x.lua and fails below.
            const auto parts = RelativeParts(stem, {*folderName});
            // At least a folder and a name: never interface or a folder of it
            // itself.
            if (!parts || parts->size() < 2) {
                return target;
            }
            target.destination = JoinUnder(interfaceFolder, *parts, parts->size());
            if (below) {
                // For "\sub\a.lua.zip" in F the parts are F, sub, a.lua: it unpacks into
                // interface/F/sub, and interface/F/sub is created first, one folder per level from
                // the second part on.
                target.unpackFolder = JoinUnder(interfaceFolder, *parts, parts->size() - 1);
                for (std::size_t n = 2; n < parts->size(); ++n) {
                    target.foldersToCreate.push_back(JoinUnder(interfaceFolder, *parts, n));
                }
            } else {
                target.unpackFolder = platform::JoinPath(interfaceFolder, *folderName);
            }
            break;
        }
    }
    target.valid = true;
    return target;
}

}  // namespace kaldra
