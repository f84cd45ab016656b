#pragma once
// Files and folders: the stand-in for the Windows find/copy/delete/mkdir
// calls. Paths are native (UTF-8 here) and never relative to a current
// directory: our code does not change it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra::platform {

inline constexpr char kPathSeparator = '/';

struct DirEntry {
    std::string name;  // leaf name, never "." or ".."
    bool isFolder = false;
    bool isLink = false;  // a symbolic link (isFolder tells where it points)
    std::uint64_t size = 0;
    std::int64_t modTime = 0;  // seconds since 1970, UTC
};

// Entries of one folder in no particular order; nullopt when it cannot be read.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& folder);

bool PathExists(const std::string& path);
bool FileExists(const std::string& path);  // a regular file
bool IsFolder(const std::string& path);
std::optional<std::uint64_t> FileSize(const std::string& path);
std::optional<std::int64_t> FileModTime(const std::string& path);
bool SetFileModTime(const std::string& path, std::int64_t secondsSinceEpoch);
bool SetFileTimes(const std::string& path, std::int64_t accessTime, std::int64_t modTime);

// Creates one folder; true when it exists afterwards.
bool CreateFolder(const std::string& path);
// Creates a folder and every missing parent.
bool CreateFolders(const std::string& path);
// Bytes an unprivileged writer may still use on the file system of path.
std::optional<std::uint64_t> FreeDiskSpace(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);
// Deletes a file, read-only or not.
bool DeleteFileAt(const std::string& path);
// Copies bytes, modification time and read-only state; an existing target is
// replaced atomically unless failIfExists.
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists = false);
// rename(2): replaces an existing target atomically; fails across file systems.
bool RenameOver(const std::string& from, const std::string& to);
// A second name for an existing regular file (link(2)): no bytes copied, the
// file lives on under `to` when `from` is replaced by a rename. Fails when
// `to` exists, across file systems, and where the file system has no links.
bool LinkFile(const std::string& from, const std::string& to);
// Makes `to` the same file as `from` in one step (a link beside `to`
// renamed over it); `from` stays. False changes nothing at `to`.
bool LinkFileOver(const std::string& from, const std::string& to);

// Read-only means no owner-write bit; our own writes check it explicitly since
// root would not be refused by the kernel.
bool IsReadOnly(const std::string& path);
// True when both paths reach the same existing file or folder.
bool IsSameFile(const std::string& a, const std::string& b);
bool SetReadOnly(const std::string& path, bool readOnly);
// A folder this process may create files in.
bool IsWritableFolder(const std::string& path);

// True when the path itself is a symbolic link (wherever it points).
bool IsLink(const std::string& path);
// The absolute path with every link resolved (realpath(3)); the part that
// does not exist yet is appended as written. nullopt when it cannot be told
// where the path leads (a dangling link on the way, a loop, no access).
std::optional<std::string> ResolvedPath(const std::string& path);
// Makes link a symbolic link to target, replacing a link already there in
// one step; a file or folder at link is left alone and gives false.
bool PointLinkAt(const std::string& link, const std::string& target);

std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes through a temporary file beside the target, flushed, then renamed.
// The temporary file is new (never a name that was there, never through a
// link) and has the target's permissions (a new target: the usual ones)
// from its first byte on; none is left behind, whatever the outcome.
// Without the flush (a file that only has to be right or absent, whose
// reader rejects a torn one) a power loss may leave it empty, never mixed.
enum class FlushBeforeRename { Yes, No };
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         FlushBeforeRename flush = FlushBeforeRename::Yes);
// The temporary files of WriteFileAtomically and CopyFileTo begin with this;
// a kill between create and rename can leave one.
inline constexpr std::string_view kTempFilePrefix = ".~tmp";
// True for a name WriteFileAtomically or CopyFileTo gives its temporary file.
bool IsTemporaryFileName(std::string_view name);
// Makes a file readable and writable by its owner alone (for a file that is
// to hold a credential), creating it empty when missing; never through a
// link, never anything but a regular file. True when it is so afterwards.
bool MakeOwnerOnly(const std::string& path);
// Puts every written file and name of the file system holding path on disk
// (syncfs(2)): one call instead of a flush per file after many writes.
bool SyncFileSystemOf(const std::string& path);

// A name without any folder part ("GameSet.ini", not "./GameSet.ini" nor,
// on Windows, "C:GameSet.ini").
bool IsBareFileName(std::string_view path);
// A path that means the same whatever the current folder (and, on Windows,
// the current drive).
bool IsAbsolutePath(std::string_view path);

// A path the user or a settings file gave, in the form this client writes
// paths (on Windows '\' becomes '/', which every Windows call accepts; here
// it is returned as it is, '\' being a character of a name).
std::string ClientPath(std::string_view path);

// Joins with exactly one separator between the parts.
std::string JoinPath(std::string_view folder, std::string_view name);
// Folder part with its trailing separator ("" when there is none).
std::string ParentFolderOf(std::string_view path);
std::string LeafNameOf(std::string_view path);
// A unique new folder under the system temp folder.
std::optional<std::string> MakeTempFolder(std::string_view prefix);

}  // namespace kaldra::platform
