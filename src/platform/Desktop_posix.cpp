/*
 * Finds the desktop folder on systems that follow the XDG user-dirs convention and writes .desktop
 * entries into it. UserDesktopFolder reads HOME, locates user-dirs.dirs under XDG_CONFIG_HOME or
 * ~/.config, takes its XDG_DESKTOP_DIR line through DesktopFromUserDirs, and falls back to
 * ~/Desktop, creating whichever folder it picks. WriteShortcutFile writes the caller's entry with
 * WriteFileAtomically and then sets the executable bit; the target path is not used.
 */
#include "platform/Desktop.h"

#include <cstdlib>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/ProgramStart.h"

namespace kaldra::platform {
namespace {

// A variable that is unset and one set to the empty string both give fallback, so XDG_CONFIG_HOME=
// behaves as if it were unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// The value of XDG_DESKTOP_DIR="..." with $HOME expanded; "" when absent.
std::string DesktopFromUserDirs(const std::string& file, const std::string& home) {
    const auto text = ReadWholeFile(file);
    if (!text) {
        return {};
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a trailing newline is still read: npos leaves rest empty, so the
        // loop ends after this pass.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
        if (line.substr(0, kKey.size()) != kKey) {
            continue;
        }
        line.remove_prefix(kKey.size());
        const std::size_t quote = line.find('"');
        // The first XDG_DESKTOP_DIR line decides; one without a closing quote gives "" rather than
        // looking at later lines.
        if (quote == std::string_view::npos) {
            return {};
        }
        std::string value(line.substr(0, quote));
        // Only a leading $HOME is expanded, by replacing its five characters: "$HOME/Desktop" with
        // home "/home/u" becomes "/home/u/Desktop".
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        }
        // Only absolute folders; anything else falls back to ~/Desktop.
        return !value.empty() && value.front() == '/' ? value : std::string();
    }
    return {};
}

}  // namespace

std::string UserDesktopFolder() {
    const std::string home = EnvOr("HOME", "");
    if (home.empty()) {
        return {};
    }
    const std::string config = EnvOr("XDG_CONFIG_HOME", JoinPath(home, ".config"));
    std::string desktop = DesktopFromUserDirs(JoinPath(config, "user-dirs.dirs"), home);
    if (desktop.empty()) {
        desktop = JoinPath(home, "Desktop");
    }
    // The result of CreateFolders is not checked, so the path is returned even when the folder
    // could not be made.
    CreateFolders(desktop);
    return desktop;
}

std::string ShortcutFileName(std::string_view title) {
    return std::string(title) + ".desktop";
}

bool WriteShortcutFile(const std::string& file, const std::string& target,
                       std::string_view desktopEntry) {
    (void)target;  // the entry names it
    return WriteFileAtomically(file, desktopEntry) && MarkExecutable(file);
}

}  // namespace kaldra::platform
