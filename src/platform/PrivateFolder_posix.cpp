#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"

namespace kaldra::platform {
namespace {

bool CreateMissingFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) {
        return !path.empty();
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == kPathSeparator) {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of(kPathSeparator);
    if (slash != std::string::npos && slash > 0 &&
        !CreateMissingFolders(trimmed.substr(0, slash))) {
        return false;
    }
    return ::mkdir(trimmed.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(trimmed));
}

// Only a folder of our own is changed: one the user shares with others
// through a link to another owner's folder stays as that owner made it.
void MakeOwnerOnlyFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::fchmod(fd, st.st_mode & 07700);
    }
    ::close(fd);
}

}  // namespace

bool CreatePrivateFolders(const std::string& path) {
    if (!CreateMissingFolders(path)) {
        return false;
    }
    MakeOwnerOnlyFolder(path);
    return true;
}

}  // namespace kaldra::platform
