#pragma once
// PKZIP archives held in files: a small handle-based reader and writer with
// integer result codes. Entry data is stored or raw deflate (zlib); no
// encryption, no multi-disk, no 64-bit extensions. Names are the archive's
// bytes (GBK), never converted here.
//
// Nothing here changes the process's current directory: a reader is opened
// for a root folder, and relative targets and folder entries land under it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kaldra {

enum class ZipStatus : std::int32_t {
    Ok = 0x0,
    // Not a result: asks DescribeZipStatus for the most recent one.
    MostRecent = 0x1,
    DuplicateFailed = 0x100,
    CannotOpenFile = 0x200,
    OutOfMemory = 0x300,
    WriteError = 0x400,
    EntryNotFound = 0x500,
    MoreData = 0x600,
    CorruptArchive = 0x700,
    ReadError = 0x800,
    BadArguments = 0x10000,
    NotMemoryArchive = 0x20000,
    MemoryTooSmall = 0x30000,
    PreviousError = 0x40000,
    AlreadyEnded = 0x50000,
    SizeMismatch = 0x60000,
    AlreadyPartial = 0x70000,
    WrongHandleKind = 0x80000,
    NotInitialised = 0x1000000,
    CannotSeek = 0x2000000,
    CannotChangeMind = 0x4000000,
    FlateError = 0x5000000,
    // What OpenArchive records for a file that exists but is no archive; it
    // is outside the table on purpose and described as unknown.
    NotAnArchive = -1,
    // Further refusals of our own, also outside the table (ExplainZipStatus
    // has words for them): a zip64 archive, whose 64-bit records we do not
    // read; entries whose data overlap or share a local header (a zip bomb);
    // an archive that would unpack to more than the space it may use.
    Zip64Unsupported = -2,
    OverlappingEntries = -3,
    TooLargeToUnpack = -4,
};

// Windows file-attribute bits as GetEntry reports them.
inline constexpr std::uint32_t kZipAttrReadOnly = 0x01;
inline constexpr std::uint32_t kZipAttrHidden = 0x02;
inline constexpr std::uint32_t kZipAttrSystem = 0x04;
inline constexpr std::uint32_t kZipAttrDirectory = 0x10;
inline constexpr std::uint32_t kZipAttrArchive = 0x20;
inline constexpr std::uint32_t kZipAttrNormal = 0x80;

struct ZipEntryInfo {
    // For the request with index -1: the number of entries.
    std::int32_t index = 0;
    // Exactly as stored (separators as stored, usually '/'); kept whole.
    std::string name;
    std::uint32_t attributes = 0;
    // Windows file times: 100 ns ticks since 1601-01-01 UTC.
    std::uint64_t accessTime = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modificationTime = 0;
    std::int64_t compressedSize = 0;
    std::int64_t uncompressedSize = 0;
    // General-purpose flag bit 11: the name is UTF-8 rather than GBK.
    bool nameIsUtf8 = false;
    // Upper byte of "version made by" (0 DOS, 3 Unix, 11 NTFS, ...).
    std::uint8_t hostSystem = 0;
};

// Entry names beyond these limits are refused as failed entries: no plugin
// needs them, and a name nested thousands of levels deep is an attack on
// whatever walks it.
inline constexpr std::size_t kMaxEntryNameBytes = 1024;
inline constexpr std::size_t kMaxEntryDepth = 64;

class ZipReader;
class ZipWriter;

enum class ZipHandleKind { Empty, Reader, Writer };

// A tagged handle: empty, a reader or a writer. Move-only; a handle that is
// dropped without closing closes its file (a writer then has no central
// directory, as with a writer never closed).
class ZipHandle {
public:
    ZipHandle();
    ~ZipHandle();
    ZipHandle(ZipHandle&&) noexcept;
    ZipHandle& operator=(ZipHandle&&) noexcept;
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;

    ZipHandleKind Kind() const;
    bool IsEmpty() const { return Kind() == ZipHandleKind::Empty; }

    // Most recent result of each side, kept with the handle instead of
    // process-wide: an empty handle from a failed open still tells why.
    ZipStatus lastReaderResult = ZipStatus::Ok;
    ZipStatus lastWriterResult = ZipStatus::Ok;

private:
    friend struct ZipHandleAccess;
    std::unique_ptr<ZipReader> m_reader;
    std::unique_ptr<ZipWriter> m_writer;
};

// Reader side.
// Empty handle on failure (the code is in lastReaderResult). rootFolder is
// where folder entries and relative targets land.
ZipHandle OpenArchive(const std::string& path, const std::string& rootFolder);
// Index -1 fills only the count (in index). Index < -1 or >= count gives
// BadArguments.
ZipStatus GetEntry(ZipHandle& handle, std::int32_t index, ZipEntryInfo& info);
// Writes entry `index` to targetPath (relative to the root folder), or makes
// the folder of a directory entry. A target that would leave the root folder
// is refused with BadArguments. The file is written beside the target and
// renamed over it only after its CRC-32 matched; on any failure the old file
// stays as it was.
ZipStatus ExtractEntry(ZipHandle& handle, std::int32_t index, const std::string& targetPath);
ZipStatus CloseReader(ZipHandle& handle);

// Writer side.
ZipHandle CreateArchive(const std::string& path);
// archiveName is the entry's name inside the archive ('\' becomes '/').
ZipStatus AddFile(ZipHandle& handle, const std::string& archiveName, const std::string& sourcePath);
ZipStatus CloseWriter(ZipHandle& handle);

// True for an empty or a reading handle: close those with CloseReader, the
// others with CloseWriter.
bool IsReaderHandle(const ZipHandle& handle);

// Length of the full text of `code`. Copies at most capacity - 1 bytes and a
// terminating zero when buffer is given and capacity > 0. MostRecent takes
// the most recent result of `side` (a reader's or writer's handle); without a
// handle it is Ok.
std::size_t DescribeZipStatus(ZipStatus code, char* buffer, std::size_t capacity,
                              const ZipHandle* side = nullptr);
std::string DescribeZipStatus(ZipStatus code);
// For people reading a report: DescribeZipStatus's text, or ours for the
// codes outside the table.
std::string ExplainZipStatus(ZipStatus code);

// True when the archive name ends in a suffix of an already packed format
// (".zip", ".gz", ...): such entries are stored, not deflated.
bool HasStoredSuffix(std::string_view archiveName);

// What UnpackArchiveInto did; callers that only need "best effort" ignore it.
struct UnpackResult {
    bool opened = false;  // false: the archive could not be opened
    ZipStatus openResult = ZipStatus::Ok;
    std::int32_t entries = 0;
    std::int32_t failed = 0;  // entries skipped (unsafe name, corrupt, cannot write)
    ZipStatus firstFailure = ZipStatus::Ok;
    // What the entries say they unpack to, and the most the archive could
    // write (openResult TooLargeToUnpack when the first exceeds the second).
    std::uint64_t declaredBytes = 0;
    std::uint64_t outputLimit = 0;
    bool Complete() const { return opened && failed == 0; }
};

// Space left free on the target's file system by an unpack.
inline constexpr std::uint64_t kUnpackSpaceReserve = 16ULL * 1024 * 1024;

// Unpacks every entry at its stored name under `folder`. Failures of single
// entries skip that entry and go on; the archive may be one of the targets
// (an entry may replace its own archive).
//
// Nothing is written when the sizes the entries declare add up to more than
// the free space of the target's file system less kUnpackSpaceReserve (or
// than outputLimit, when that is not 0). No entry may write more than it
// declares, so the sum bounds what the archive writes.
UnpackResult UnpackArchiveInto(const std::string& archive, const std::string& folder,
                               std::uint64_t outputLimit = 0);

// Asked before an entry writes, with the full path it writes (a folder for a
// folder entry); false skips the entry as failed (WriteError), leaving
// whatever is there untouched.
using UnpackGuard = std::function<bool(const std::string& path, bool isFolder)>;
UnpackResult UnpackArchiveInto(const std::string& archive, const std::string& folder,
                               std::uint64_t outputLimit, const UnpackGuard& guard);

}  // namespace kaldra
