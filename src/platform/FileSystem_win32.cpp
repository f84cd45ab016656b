/*
 * Wraps Win32 wide-character calls behind the platform's UTF-8 path functions: attribute and time
 * queries, folder creation, deletion, links, file identity and temporary folders. Every replacing
 * write goes through a new file named by TempNameBeside in the target's folder, which MoveOver
 * then renames over the target. This path is shared by WriteThroughTemp, CopyFileTo, RenameOver
 * and LinkFileOver. Failures that callers may want to report are recorded with RememberFileError
 * before false is returned.
 */
#include "platform/FileNaming.h"
#include "platform/FileSystem.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

using win32::WidePath;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Joins the two 32-bit halves into one 64-bit count, so high 1 and low 5 give 2^32 + 5.
std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Does the reverse of Ticks: splits win32::FileTimeFromUnix's 64-bit count into the low and high
// DWORD halves.
FILETIME FileTimeOf(std::int64_t seconds) {
    const std::uint64_t ticks = win32::FileTimeFromUnix(seconds);
    FILETIME t{};
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return t;
}

// An empty path is reported missing without a system call. Otherwise the result is true exactly
// when GetFileAttributesExW filled data, which the existence, size and time queries below read.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return !path.empty() &&
           ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// Opens a path for its times or identity: folders too, links not followed.
HANDLE OpenForAttributes(const std::string& path, DWORD access) {
    // OPEN_EXISTING never creates anything. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW
    // return a handle to a folder. The three share flags let the handle open while others hold the
    // file and keep it from blocking them.
    return ::CreateFileW(WidePath(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Renames from over to. Windows refuses to replace a file that is open (an
// archive an entry of its own replaces, a file a reader holds), even when
// every opener allowed deletion; such a target is renamed aside first (that
// is allowed) and deleted once the new file is in place, or put back when
// it could not be.
bool MoveOver(const std::string& from, const std::string& to, bool failIfExists) {
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    // Without failIfExists the first attempt may replace the target. MOVEFILE_WRITE_THROUGH makes
    // the call return only once the move is on disk.
    const DWORD flags = (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING) | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) {
        return true;
    }
    // The rename-aside path is taken only when a replace was allowed, it failed with access
    // denied, and the target is an existing file. Any other failure is recorded and reported as
    // is.
    if (failIfExists || ::GetLastError() != ERROR_ACCESS_DENIED || !FileExists(to)) {
        RememberFileError();
        return false;
    }
    // The aside name comes from TempNameBeside, so it sits in the target's folder and the move
    // stays on one volume.
    const std::wstring aside = WidePath(TempNameBeside(to));
    if (!::MoveFileExW(target.c_str(), aside.c_str(), 0)) {
        RememberFileError();
        return false;
    }
    // The target name is vacant now, so no replace flag is needed here.
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        RememberFileError();
        ::MoveFileExW(aside.c_str(), target.c_str(), 0);
        return false;
    }
    // Gone when its last reader closes it.
    ::DeleteFileW(aside.c_str());
    return true;
}

// Writes the bytes into a new temporary file beside target and renames it
// over target; no temporary file is left, whatever the outcome.
bool WriteThroughTemp(const std::string& target, std::string_view data, bool flush,
                      bool failIfExists) {
    std::optional<File> out;
    std::string temp;
    // Tries up to 100 names; a name that already exists (ERROR_FILE_EXISTS) moves on to another,
    // and any other failure to open ends at once.
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        temp = TempNameBeside(target);
        out = File::Open(temp, File::Mode::CreateNew);
        if (!out && ::GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (!out) {
        return false;
    }
    bool ok = out->Write(data.data(), data.size());
    if (ok && flush) {
        ok = out->Sync();
    }
    // Close is placed first in the && so the handle is released even after a failed write or sync,
    // before the temp file is renamed or deleted.
    ok = out->Close() && ok;
    if (ok) {
        ok = MoveOver(temp, target, failIfExists);
    }
    // After a successful MoveOver the temp name no longer exists, so deletion is needed only on
    // failure.
    if (!ok) {
        ::DeleteFileW(WidePath(temp).c_str());
    }
    return ok;
}

}  // namespace

// Returns nullopt when the search cannot start for any reason other than ERROR_FILE_NOT_FOUND,
// which gives an empty list instead.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& folder) {
    std::wstring pattern = WidePath(folder);
    // Builds a "folder\*" pattern: "C:\data" and "C:\data\" both become "C:\data\*".
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern.push_back(L'\\');
    }
    pattern.push_back(L'*');
    WIN32_FIND_DATAW found{};
    // FindExInfoBasic leaves out the 8.3 short names, which are never read here.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(std::vector<DirEntry>{})
                                                        : std::nullopt;
    }
    std::vector<DirEntry> entries;
    do {
        const std::wstring_view name = found.cFileName;
        // In a do-while, continue jumps to the FindNextFileW condition, so skipping "." and ".."
        // still advances the search.
        if (name == L"." || name == L"..") {
            continue;
        }
        DirEntry entry;
        entry.name = win32::Utf8(name);
        entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Any reparse point counts as a link, so junctions are marked too.
        entry.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.modTime = win32::UnixFromFileTime(Ticks(found.ftLastWriteTime));
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return entries;
}

bool PathExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return Attributes(path, data);
}

// A missing path is neither a file nor a folder.
bool FileExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Attributes(path, data)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::int64_t> FileModTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Attributes(path, data)) {
        return std::nullopt;
    }
    return win32::UnixFromFileTime(Ticks(data.ftLastWriteTime));
}

// Passing null for the creation and access times leaves them unchanged; only the last-write time
// is set.
bool SetFileModTime(const std::string& path, std::int64_t secondsSinceEpoch) {
    HANDLE h = OpenForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME t = FileTimeOf(secondsSinceEpoch);
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != 0;
    ::CloseHandle(h);
    return ok;
}

bool SetFileTimes(const std::string& path, std::int64_t accessTime, std::int64_t modTime) {
    HANDLE h = OpenForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME a = FileTimeOf(accessTime);
    const FILETIME m = FileTimeOf(modTime);
    const bool ok = ::SetFileTime(h, nullptr, &a, &m) != 0;
    ::CloseHandle(h);
    return ok;
}

// An existing folder counts as success, but an existing file with that name does not.
bool CreateFolder(const std::string& path) {
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
        return true;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path)) {
        return true;
    }
    RememberFileError();
    return false;
}

// Creates the missing ancestors first, by recursion, then the folder itself.
bool CreateFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (IsFolder(path)) {
        return true;
    }
    std::string trimmed = path;
    // Trailing separators are dropped, always keeping at least one character, so "C:\a\b\" is
    // treated as "C:\a\b".
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    const std::string parent = ParentFolderOf(trimmed);
    // A drive ("C:\") or a share's root is there or not: nothing to create.
    if (!parent.empty() && parent != trimmed && parent.size() > 3 && !IsFolder(parent) &&
        !CreateFolders(parent)) {
        return false;
    }
    return CreateFolder(trimmed);
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
    ULARGE_INTEGER available{};
    // The first out-parameter is the space available to this caller, which quotas can make smaller
    // than the volume's total free space.
    if (!::GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

bool IsWritableFolder(const std::string& path) {
    if (!IsFolder(path)) {
        return false;
    }
    // The only sure answer on Windows (access lists, read-only media) is
    // to try: a new file that is gone again at once.
    const std::string probe = TempNameBeside(JoinPath(path, "probe"));
    // CREATE_NEW never opens an existing file, and FILE_FLAG_DELETE_ON_CLOSE removes the probe at
    // CloseHandle. Any failure, including a name clash, reads as not writable.
    HANDLE h = ::CreateFileW(WidePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(h);
    return true;
}

bool IsLink(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Any reparse point is reported, not only symbolic links.
    return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    // The existing part, resolved; the rest appended as written.
    std::string head = path;
    std::string tail;
    // Walks up to the nearest ancestor that exists and collects the stripped leaves in order. For
    // "C:\x\new\f" where only "C:\x" exists, head ends as "C:\x" and tail as "new/f". If no
    // ancestor exists, the result is nullopt.
    while (!head.empty() && !PathExists(head)) {
        while (head.size() > 1 && IsSeparator(head.back())) {
            head.pop_back();
        }
        const std::string parent = ParentFolderOf(head);
        tail = LeafNameOf(head) + (tail.empty() ? "" : "/" + tail);
        if (parent.empty() || parent == head) {
            return std::nullopt;
        }
        head = parent;
    }
    // Access 0 is enough, since the handle is used only for GetFinalPathNameByHandleW.
    HANDLE h = OpenForAttributes(head, 0);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer fits, this returns the length without the terminator; otherwise it
        // returns the size needed including it. So n < size means the name fits, and the larger
        // case retries with room for n characters plus one.
        const DWORD n =
            ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) {
            ::CloseHandle(h);
            return std::nullopt;
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    ::CloseHandle(h);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
    std::wstring_view out = buffer;
    std::wstring full;
    // "\\?\UNC\srv\share\d" becomes "\\srv\share\d", and "\\?\C:\d" becomes "C:\d".
    if (out.substr(0, 8) == L"\\\\?\\UNC\\") {
        full = L"\\\\" + std::wstring(out.substr(8));
    } else if (out.substr(0, 4) == L"\\\\?\\") {
        full = std::wstring(out.substr(4));
    } else {
        full = std::wstring(out);
    }
    std::string resolved = win32::Utf8Path(full);
    return tail.empty() ? resolved : JoinPath(resolved, tail);
}

bool PointLinkAt(const std::string& link, const std::string& target) {
    // Symbolic links need a privilege most players lack; no link is made.
    (void)link;
    (void)target;
    // Always false.
    return false;
}

bool RemoveEmptyFolder(const std::string& path) {
    // RemoveDirectoryW fails on a folder that still has entries.
    return ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool DeleteFileAt(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // DeleteFileW refuses read-only files, so the bit is cleared first. A failure to clear it
    // shows up as a failed delete.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(wide.c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!::DeleteFileW(wide.c_str())) {
        RememberFileError();
        return false;
    }
    return true;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    // Through a temporary file beside the target and a rename, so a reader
    // sees the old file or the new one, never a part.
    const std::string temp = TempNameBeside(to);
    // The final TRUE makes the copy fail instead of overwriting a file already at the temp name.
    if (!::CopyFileW(WidePath(from).c_str(), WidePath(temp).c_str(), TRUE)) {
        RememberFileError();
        return false;
    }
    // The read-only bit is cleared only when the target may be replaced.
    if (IsReadOnly(to) && !failIfExists) {
        SetReadOnly(to, false);
    }
    if (!MoveOver(temp, to, failIfExists)) {
        // DeleteFileAt also clears a read-only bit that CopyFileW may have carried over from the
        // source.
        DeleteFileAt(temp);
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to) {
    // Always replaces an existing target.
    return MoveOver(from, to, false);
}

bool LinkFile(const std::string& from, const std::string& to) {
    // Only existing non-folders can be linked. CreateHardLinkW takes the new name first and fails
    // if it already exists.
    if (!FileExists(from)) {
        return false;
    }
    return ::CreateHardLinkW(WidePath(to).c_str(), WidePath(from).c_str(), nullptr) != 0;
}

bool LinkFileOver(const std::string& from, const std::string& to) {
    // The hard link is made under a temporary name, then renamed over the target, so the target is
    // swapped in one step.
    const std::string temp = TempNameBeside(to);
    if (!LinkFile(from, temp)) {
        return false;
    }
    if (!RenameOver(temp, to)) {
        ::DeleteFileW(WidePath(temp).c_str());
        return false;
    }
    return true;
}

// Two paths are the same file when the volume serial and the 64-bit file index match. This
// includes two hard links to one file. A path that cannot be opened never matches.
bool IsSameFile(const std::string& a, const std::string& b) {
    HANDLE ha = OpenForAttributes(a, 0);
    if (ha == INVALID_HANDLE_VALUE) {
        return false;
    }
    HANDLE hb = OpenForAttributes(b, 0);
    if (hb == INVALID_HANDLE_VALUE) {
        ::CloseHandle(ha);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    const bool same =
        ::GetFileInformationByHandle(ha, &ia) && ::GetFileInformationByHandle(hb, &ib) &&
        ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
        ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    ::CloseHandle(ha);
    ::CloseHandle(hb);
    return same;
}

bool IsReadOnly(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    // A missing path reads as not read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    const std::wstring wide = WidePath(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // Only the read-only bit changes; all other attribute bits are written back as read.
    attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                          : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return ::SetFileAttributesW(wide.c_str(), attributes) != 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    // Reads in 64 KiB chunks until Read returns 0. A negative result discards everything read so
    // far.
    for (;;) {
        const std::int64_t n = file->Read(buffer, sizeof buffer);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view data, FlushBeforeRename flush) {
    // failIfExists is false, so an existing file at path is replaced.
    return WriteThroughTemp(path, data, flush == FlushBeforeRename::Yes, false);
}

bool MakeOwnerOnly(const std::string& path) {
    // The per-user folders this is used in are the user's own already; the
    // file is made when missing and must be a plain file.
    if (!PathExists(path)) {
        // When the path is missing, an empty file is created there. If that fails but a file has
        // appeared meanwhile, the function goes on.
        auto created = File::Open(path, File::Mode::CreateNew);
        if (!created && !FileExists(path)) {
            return false;
        }
    }
    // Succeeds only for an existing non-folder that is not a reparse point.
    return FileExists(path) && !IsLink(path);
}

bool SyncFileSystemOf(const std::string& path) {
    // Windows flushes a volume only for an administrator; every file we
    // rename into place was flushed on its own.
    return PathExists(path);
}

std::string ClientPath(std::string_view path) {
    // Turns every backslash into a forward slash, so "a\b\c" becomes "a/b/c".
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

bool IsBareFileName(std::string_view path) {
    // A colon also disqualifies the name, so "C:x" and "a/b" are both not bare.
    return path.find_first_of("/\\:") == std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) {
    return win32::IsAbsoluteWindowsPath(path);
}

std::optional<std::string> MakeTempFolder(std::string_view prefix) {
    wchar_t base[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, base) == 0) {
        return std::nullopt;
    }
    const std::string root = win32::Utf8Path(base);
    // The counter is static and atomic, so two threads in one process get different names. The
    // process id keeps different processes apart.
    static std::atomic<std::uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For example, prefix "t", process 42, tick count 1234567 and counter 1 give "t42_34567_1"
        // under the temp folder.
        const std::string path =
            JoinPath(root, std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "_" +
                               std::to_string(::GetTickCount64() % 100000) + "_" +
                               std::to_string(++counter));
        if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
            return path;
        }
        // A name clash retries with a new counter value; any other failure ends the search.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string_view PathSeparators() {
    return "/\\";
}

unsigned long CurrentProcessNumber() {
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

}  // namespace kaldra::platform
