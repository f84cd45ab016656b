/*
 * POSIX implementation of the file and folder calls, built on stat, open, rename and their
 * relatives. Writes that replace a file go through TempFile. It picks a fresh O_EXCL name beside
 * the target from TempNameBeside and writes to it, and the data may be flushed. Finish then
 * renames it over the target, or the destructor unlinks it, so the target holds either the old
 * bytes or the new ones. Writing calls RememberFileError right after the failing system call,
 * while errno still holds the cause.
 */
#include "platform/FileNaming.h"
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/File.h"
#include "platform/FileError.h"

namespace kaldra::platform {
namespace {

// stat follows links, so every caller that uses StatPath sees the file a link points at; IsLink
// and ListDirectory use lstat where the link itself matters.
bool StatPath(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

// A new temporary file beside `target`, made by us alone: created with
// O_EXCL and without following a link (a name left by a dead process with
// our pid, or planted, is skipped). With a mode, it has exactly that mode
// from the first byte on, whatever the umask; without, the usual one.
class TempFile {
public:
    TempFile(const std::string& target, std::optional<mode_t> mode) {
        // Up to 100 names are tried. Only EEXIST moves on to the next name; any other open error
        // stops at once and keeps its cause.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = TempNameBeside(target);
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode ? 0600 : 0644);
            if (m_fd < 0 && errno != EEXIST) {
                RememberFileError();
                m_path.clear();
                break;
            }
        }
        if (m_fd < 0) {
            m_path.clear();
        } else if (mode && ::fchmod(m_fd, *mode) != 0) {
            // If fchmod fails, the file that was just created is removed and IsOpen becomes false.
            Discard();
        }
    }
    ~TempFile() { Discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            // An interrupted write is retried. A zero-byte write counts as a failure, so the loop
            // cannot spin without progress.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                RememberFileError();
                return false;
            }
            // A short write advances the pointer and retries with what remains: 10 bytes with 4
            // written leaves 6 still to write.
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // Closes the file; renames it over target when everything went well,
    // else removes it. Either way no temporary file is left.
    bool Finish(bool ok, const std::string& target) {
        // m_fd is set to -1 before the close, so Discard in the destructor does not close it a
        // second time. A failed close fails the whole write.
        if (::close(std::exchange(m_fd, -1)) != 0) {
            RememberFileError();
            ok = false;
        }
        if (ok && ::rename(m_path.c_str(), target.c_str()) != 0) {
            RememberFileError();
            ok = false;
        }
        if (!ok) {
            ::unlink(m_path.c_str());
        }
        // Clearing the path keeps the destructor from unlinking this name, which after a
        // successful rename is the target itself.
        m_path.clear();
        return ok;
    }

private:
    void Discard() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }

    int m_fd = -1;
    std::string m_path;
};

// The mode a rewrite keeps: the target's own; none for a new one.
std::optional<mode_t> ModeFor(const std::string& target) {
    struct stat st {};
    // Only a regular file passes on its permission bits; a folder, a device or a missing path
    // gives nullopt. The 07777 mask also keeps the setuid, setgid and sticky bits.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 07777;
    }
    return std::nullopt;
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
        // isLink comes from lstat and the other fields from stat of what the link points to. A
        // dangling link keeps isFolder false and size and modTime at 0.
        entry.isLink = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        if (StatPath(full, st)) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            // Whole seconds only; the nanosecond part is dropped.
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
    if (errno != EEXIST) {
        RememberFileError();
        return false;
    }
    return IsFolder(path);
}

bool CreateFolders(const std::string& path) {
    // An empty path gives false. An existing folder gives true without any further calls.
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
        // The search starts at end + 1, which skips a leading separator: for "/a/b" the first
        // prefix is "/a", then "/a/b", and never the empty string.
        const std::size_t next = path.find(kPathSeparator, end + 1);
        end = next == std::string::npos ? path.size() : next;
        // For "a//b" the second slash ends a step whose last character is a separator, so "a/" is
        // not tried as a separate level.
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
    // f_bavail counts the blocks free to unprivileged users, without the reserve kept for root;
    // multiplied by the fragment size it gives bytes.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

bool IsWritableFolder(const std::string& path) {
    // access checks against the real user and group ids, not the effective ones.
    return IsFolder(path) && ::access(path.c_str(), W_OK) == 0;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    std::string head = path;
    std::string tail;
    // Trailing missing parts are peeled off and kept as text. For "/home/u/new/file" where new is
    // missing, the tail becomes "new/file" and the head "/home/u", and the resolved head is joined
    // with that tail.
    for (;;) {
        // Trailing separators are trimmed, but a lone "/" is kept.
        while (head.size() > 1 && head.back() == kPathSeparator) {
            head.pop_back();
        }
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer) != nullptr) {
            return tail.empty() ? std::string(buffer) : JoinPath(buffer, tail);
        }
        if (errno != ENOENT || IsLink(head)) {
            // Not missing but unreadable, or a link that leads nowhere: where
            // a write would land cannot be told.
            return std::nullopt;
        }
        const auto slash = head.find_last_of(kPathSeparator);
        if (slash == std::string::npos || head == "/") {
            return std::nullopt;
        }
        const std::string leaf = head.substr(slash + 1);
        // A ".." among the missing parts is never carried into the tail as text; such a path gives
        // nullopt.
        if (leaf == "..") {
            return std::nullopt;
        }
        // Empty leaves from "a//b" and "." leaves add nothing to the tail.
        if (leaf != "." && !leaf.empty()) {
            tail = tail.empty() ? leaf : JoinPath(leaf, tail);
        }
        // A head of "/x" becomes "/" rather than an empty string, and a "/" that does not resolve
        // ends the loop through the check above.
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

bool PointLinkAt(const std::string& link, const std::string& target) {
    // A regular file or a folder at link is never replaced.
    if (PathExists(link) && !IsLink(link)) {
        return false;
    }
    if (IsLink(link)) {
        std::string current(4096, '\0');
        const ssize_t n = ::readlink(link.c_str(), current.data(), current.size());
        // A link that already points at exactly target is left as it is. n must be below the
        // buffer size, because a full buffer may hold a truncated target.
        if (n > 0 && static_cast<std::size_t>(n) < current.size() &&
            current.compare(0, static_cast<std::size_t>(n), target) == 0 &&
            static_cast<std::size_t>(n) == target.size()) {
            return true;
        }
    }
    // A new link beside it renamed over the old one: readers never see the
    // name missing.
    const std::string temp = link + ".link-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // symlink does not replace an existing name, so any leftover link under the same temporary
    // name is unlinked just before.
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveEmptyFolder(const std::string& path) {
    // rmdir removes only an empty folder and refuses any folder that still has entries.
    return ::rmdir(path.c_str()) == 0;
}

bool DeleteFileAt(const std::string& path) {
    // unlink needs write permission on the folder, not on the file, so a read-only file is deleted
    // too.
    return ::unlink(path.c_str()) == 0;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    if (failIfExists && PathExists(to)) {
        return false;
    }
    struct stat st {};
    // Only regular files are copied; a folder, device or FIFO at from gives false before anything
    // is opened.
    if (!StatPath(from, st) || !S_ISREG(st.st_mode)) {
        return false;
    }
    auto in = File::Open(from, File::Mode::Read);
    if (!in) {
        return false;
    }
    // The copy is never more open than its source, not even for a moment.
    TempFile out(to, st.st_mode & 07777);
    if (!out.IsOpen()) {
        return false;
    }
    // One buffer of 1 MiB is reused for every chunk.
    std::string buffer(1 << 20, '\0');
    bool ok = true;
    for (;;) {
        const auto n = in->Read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // The access and modification times are set on the open descriptor before Finish closes
        // and renames it, so the target appears already carrying the source's times.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(out.Fd(), times) == 0;
    }
    // Finish removes the temporary file on any failure, leaving to as it was.
    return out.Finish(ok, to);
}

bool RenameOver(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        RememberFileError();
        return false;
    }
    return true;
}

bool LinkFile(const std::string& from, const std::string& to) {
    struct stat st {};
    // Never a second name for a link, a folder or a device.
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // link does not replace anything, so an existing to makes it fail.
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool LinkFileOver(const std::string& from, const std::string& to) {
    // rename(2) between two names of one file does nothing and leaves the
    // temporary name behind.
    if (IsSameFile(from, to)) {
        return true;
    }
    const std::string temp = TempNameBeside(to);
    if (!LinkFile(from, temp)) {
        return false;
    }
    // The rename replaces to in one step. On failure the extra name is unlinked, so the file keeps
    // only the names it had before.
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Same device and inode means the same file, whether it is reached through symbolic links or
    // through hard links.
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
    // Making a file read-only clears all three write bits; making it writable adds back only the
    // owner's. For example, 0664 becomes 0444, and then 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    std::string data;
    // Reads in 64 KiB chunks until Read returns 0. An error midway gives nullopt, never part of
    // the text.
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

bool WriteFileAtomically(const std::string& path, std::string_view data, FlushBeforeRename flush) {
    // The new content is never more open than the file it replaces (a
    // settings file made owner-only stays so), not even for a moment.
    TempFile out(path, ModeFor(path));
    if (!out.IsOpen()) {
        return false;
    }
    bool ok = out.Write(data.data(), data.size());
    // The fsync before the rename puts the new bytes on disk before the name points at them.
    if (ok && flush == FlushBeforeRename::Yes && ::fsync(out.Fd()) != 0) {
        RememberFileError();
        ok = false;
    }
    return out.Finish(ok, path);
}

bool MakeOwnerOnly(const std::string& path) {
    // O_NOFOLLOW fails on a link, and O_NONBLOCK keeps the open from waiting on a FIFO, which the
    // S_ISREG check then rejects. The 0600 mode applies only to a newly created file; fchmod sets
    // it for one that already exists.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool SyncFileSystemOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // syncfs flushes the whole file system the descriptor lives on, not just this file.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

std::string ClientPath(std::string_view path) {
    return std::string(path);
}

bool IsBareFileName(std::string_view path) {
    // Only '/' separates folders here, so a name containing a backslash still counts as bare.
    return path.find(kPathSeparator) == std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == kPathSeparator;
}

std::optional<std::string> MakeTempFolder(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty, else /tmp. mkdtemp replaces the six X
    // characters in place and creates the folder with mode 0700.
    std::string pattern =
        JoinPath(base != nullptr && *base != '\0' ? base : "/tmp", std::string(prefix) + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return pattern;
}

std::string_view PathSeparators() {
    return "/";
}

unsigned long CurrentProcessNumber() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace kaldra::platform
