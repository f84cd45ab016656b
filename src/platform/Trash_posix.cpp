/*
 * Moves files and folders into a freedesktop trash. It uses the home trash when that shares the
 * entry's file system, else a .Trash-UID folder at the top of the entry's own file system. Each
 * move first creates an info file exclusively, which claims a free name and records the original
 * path and local deletion time. Only then is the entry renamed into files/. Device numbers from
 * lstat decide both which trash applies and where a file system's top folder lies.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace kaldra::platform {
namespace {

// Keeps ASCII letters, digits and / - _ . ~ as they are and writes every other byte as %XX in
// upper-case hex, so a space becomes %20 and each byte of a UTF-8 character is encoded separately.
std::string PercentEncoded(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '_' || byte == '.' || byte == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

// Local time as YYYY-MM-DDTHH:MM:SS, with no zone.
std::string DeletionDate() {
    const CivilTime t = ToLocalCivilTime(CurrentUnixTime());
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

std::optional<dev_t> DeviceOf(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link gives its own device, not its target's.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_dev;
}

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The top folder of the file system that holds path.
std::string TopFolderOf(const std::string& path) {
    // Climbs parent by parent while the device stays the same. For /mnt/usb/x/y on a file system
    // mounted at /mnt/usb, /mnt differs, so the result is /mnt/usb.
    const auto device = DeviceOf(path);
    std::string current = WithoutTrailingSeparator(path);
    while (current != "/") {
        std::string parent = WithoutTrailingSeparator(ParentFolderOf(current));
        if (parent.empty()) {
            parent.push_back('/');
        }
        if (DeviceOf(parent) != device) {
            break;
        }
        current = parent;
    }
    return current;
}

// Moves path into trash (a folder holding files/ and info/). The info file
// is created first and exclusively: it reserves the name.
bool MoveInto(const std::string& trash, const std::string& path, const std::string& infoPath) {
    const std::string files = JoinPath(trash, "files");
    const std::string info = JoinPath(trash, "info");
    if (!CreateFolders(files) || !CreateFolders(info)) {
        return false;
    }
    ::chmod(trash.c_str(), 0700);
    const std::string leaf = LeafNameOf(WithoutTrailingSeparator(path));
    const std::string content = "[Trash Info]\nPath=" + PercentEncoded(infoPath) +
                                "\nDeletionDate=" + DeletionDate() + "\n";
    // Names are tried as leaf, leaf.2, leaf.3 and so on up to leaf.9999; EEXIST on the info file
    // only means that name is taken.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? leaf : leaf + "." + std::to_string(n);
        const std::string infoFile = JoinPath(info, name + ".trashinfo");
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        const bool written =
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        const std::string target = JoinPath(files, name);
        const bool taken = PathExists(target);
        // The entry moves only when the info was fully written and files/ holds nothing of that
        // name; otherwise the info file is removed again. A name already taken in files/ moves on
        // to the next one, and any other failure gives up.
        if (written && !taken && ::rename(path.c_str(), target.c_str()) == 0) {
            return true;
        }
        ::unlink(infoFile.c_str());
        if (!written || !taken) {
            return false;
        }
    }
    return false;
}

}  // namespace

std::string HomeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is absolute; otherwise HOME is used, and "" results when
    // HOME is unset or empty.
    if (dataHome != nullptr && *dataHome == '/') {
        return JoinPath(dataHome, "Trash");
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return {};
    }
    return JoinPath(JoinPath(home, ".local/share"), "Trash");
}

bool MoveToTrash(const std::string& path) {
    // Relative paths and entries that cannot be stat'ed are refused before any folder is created.
    if (path.empty() || path.front() != '/' || !DeviceOf(path)) {
        return false;
    }
    const std::string source = WithoutTrailingSeparator(path);
    const std::string home = HomeTrashFolder();
    if (!home.empty()) {
        CreateFolders(home);
        // The home trash is created first so it has a device to compare; if the home move fails,
        // the top-folder trash is still tried.
        if (DeviceOf(home) == DeviceOf(source) && MoveInto(home, source, source)) {
            return true;
        }
    }
    // Another file system: its own trash in its top folder, with the path
    // recorded relative to that folder.
    const std::string top = TopFolderOf(source);
    if (top == source || source.size() <= top.size()) {
        return false;  // a mount point cannot move into its own file system's trash
    }
    const std::string topTrash = JoinPath(top, ".Trash-" + std::to_string(::getuid()));
    // Top /mnt/usb with source /mnt/usb/x/y gives x/y; under the root, /x/y also gives x/y.
    const std::string relative = top == "/" ? source.substr(1) : source.substr(top.size() + 1);
    return MoveInto(topTrash, source, relative);
}

}  // namespace kaldra::platform
