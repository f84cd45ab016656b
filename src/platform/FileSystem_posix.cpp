#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/File.h"

namespace kaldra::platform {
namespace {

bool StatPath(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

// A unique name beside the target for write-then-rename. Short on its own,
// so a target whose name is near the length limit still gets one.
std::string TempNameBeside(const std::string& path) {
    static std::uint64_t counter = 0;
    return ParentFolderOf(path) + ".~tmp" + std::to_string(::getpid()) + "_" +
           std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));
}

}  // namespace

std::optional<std::vector<DirEntry>> ListDirectory(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<DirEntry> entries;
    while (const dirent* ent = ::readdir(dir)) {
        std::string name = ent->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry entry;
        entry.name = name;
        struct stat st {};
        const std::string full = JoinPath(folder, name);
        struct stat lst {};
        entry.isLink = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        if (StatPath(full, st)) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.modTime = st.st_mtim.tv_sec;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> FileModTime(const std::string& path) {
    struct stat st {};
    if (!StatPath(path, st)) {
        return std::nullopt;
    }
    return st.st_mtim.tv_sec;
}

bool SetFileModTime(const std::string& path, std::int64_t secondsSinceEpoch) {
    timespec times[2];
    times[0].tv_sec = secondsSinceEpoch;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileTimes(const std::string& path, std::int64_t accessTime, std::int64_t modTime) {
    timespec times[2];
    times[0].tv_sec = accessTime;
    times[0].tv_nsec = 0;
    times[1].tv_sec = modTime;
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool CreateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    return errno == EEXIST && IsFolder(path);
}

bool CreateFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) {
        return !path.empty();
    }
    // One pass from the top, one growing prefix: a name nested thousands of
    // levels deep costs neither stack nor a copy of the path per level, and
    // the first level the system refuses ends it.
    std::string prefix;
    prefix.reserve(path.size());
    std::size_t end = 0;
    while (end < path.size()) {
        const std::size_t next = path.find(kPathSeparator, end + 1);
        end = next == std::string::npos ? path.size() : next;
        if (end > 0 && path[end - 1] == kPathSeparator) {
            continue;  // "a//b" or a trailing separator: no new level
        }
        prefix.assign(path, 0, end);
        if (!IsFolder(prefix) && !CreateFolder(prefix)) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

bool RemoveEmptyFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool DeleteFileAt(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    if (failIfExists && PathExists(to)) {
        return false;
    }
    struct stat st {};
    if (!StatPath(from, st) || !S_ISREG(st.st_mode)) {
        return false;
    }
    auto in = File::Open(from, File::Mode::Read);
    if (!in) {
        return false;
    }
    const std::string temp = TempNameBeside(to);
    bool ok = false;
    {
        auto out = File::Open(temp, File::Mode::Write);
        if (!out) {
            return false;
        }
        std::string buffer(1 << 20, '\0');
        ok = true;
        for (;;) {
            const auto n = in->Read(buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) {
                break;
            }
            if (!out->Write(buffer.data(), static_cast<std::size_t>(n))) {
                ok = false;
                break;
            }
        }
        ok = out->Close() && ok;
    }
    if (ok) {
        ok = ::chmod(temp.c_str(), st.st_mode & 07777) == 0;
    }
    if (ok) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::utimensat(AT_FDCWD, temp.c_str(), times, 0) == 0;
    }
    if (ok) {
        ok = ::rename(temp.c_str(), to.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsReadOnly(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && (st.st_mode & S_IWUSR) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (!StatPath(path, st)) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    std::string data;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const auto n = file->Read(buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    const std::string temp = TempNameBeside(path);
    bool ok = false;
    {
        auto out = File::Open(temp, File::Mode::Write);
        if (!out) {
            return false;
        }
        ok = out->Write(data.data(), data.size()) && out->Sync();
        ok = out->Close() && ok;
    }
    if (ok) {
        struct stat st {};
        if (StatPath(path, st)) {
            ::chmod(temp.c_str(), st.st_mode & 07777);
        }
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != kPathSeparator) {
        out.push_back(kPathSeparator);
    }
    while (!name.empty() && name.front() == kPathSeparator && !out.empty()) {
        name.remove_prefix(1);
    }
    out.append(name);
    return out;
}

std::string ParentFolderOf(std::string_view path) {
    const auto slash = path.find_last_of(kPathSeparator);
    if (slash == std::string_view::npos) {
        return {};
    }
    return std::string(path.substr(0, slash + 1));
}

std::string LeafNameOf(std::string_view path) {
    const auto slash = path.find_last_of(kPathSeparator);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> MakeTempFolder(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        JoinPath(base != nullptr && *base != '\0' ? base : "/tmp", std::string(prefix) + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return pattern;
}

}  // namespace kaldra::platform
