#include "platform/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/FileSystem.h"

namespace kaldra::platform {

bool CreatePrivateFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) {
        return !path.empty();
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == kPathSeparator) {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of(kPathSeparator);
    if (slash != std::string::npos && slash > 0 &&
        !CreatePrivateFolders(trimmed.substr(0, slash))) {
        return false;
    }
    return ::mkdir(trimmed.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(trimmed));
}

}  // namespace kaldra::platform
