/*
 * Wraps ZipReader and ZipWriter behind a move-only ZipHandle and free functions that return
 * ZipStatus codes. Each reader call checks the handle's kind, forwards to the ZipReader and stores
 * the outcome in lastReaderResult. Writer calls do the same with lastWriterResult, so
 * DescribeZipStatus can later report the most recent result of either side. The close functions
 * reset the owned object, which returns the handle to Empty. UnpackArchiveInto builds on these
 * calls: it opens the archive, weighs the declared size against a space limit, then walks the
 * entries by index and asks an optional guard before each one is extracted.
 */
#include "support/ZipArchive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/FileSystem.h"
#include "support/ZipReader.h"
#include "support/ZipWriter.h"

namespace kaldra {

// Friend of ZipHandle through which the free functions below reach its private pointers; the
// returned references let a caller use, fill (Open, Create) or reset (the close functions) the
// reader or writer in place.
struct ZipHandleAccess {
    static std::unique_ptr<ZipReader>& Reader(ZipHandle& h) { return h.m_reader; }
    static std::unique_ptr<ZipWriter>& Writer(ZipHandle& h) { return h.m_writer; }
};

namespace {

struct StatusText {
    ZipStatus code;
    std::string_view text;
};

// Searched front to back by TextOf, so the first row with a code wins; the negative codes have no
// row and come out as kUnknownStatus.
constexpr StatusText kStatusTexts[] = {
    {ZipStatus::Ok, "Success"},
    {ZipStatus::DuplicateFailed, "Culdn't duplicate handle"},
    {ZipStatus::CannotOpenFile, "Couldn't create/open file"},
    {ZipStatus::OutOfMemory, "Failed to allocate memory"},
    {ZipStatus::WriteError, "Error writing to file"},
    {ZipStatus::EntryNotFound, "File not found in the zipfile"},
    {ZipStatus::MoreData, "Still more data to unzip"},
    {ZipStatus::CorruptArchive, "Zipfile is corrupt or not a zipfile"},
    {ZipStatus::ReadError, "Error reading file"},
    {ZipStatus::BadArguments, "Caller: faulty arguments"},
    {ZipStatus::NotMemoryArchive, "Caller: can only get memory of a memory zipfile"},
    {ZipStatus::MemoryTooSmall, "Caller: not enough space allocated for memory zipfile"},
    {ZipStatus::PreviousError, "Caller: there was a previous error"},
    {ZipStatus::AlreadyEnded, "Caller: additions to the zip have already been ended"},
    {ZipStatus::SizeMismatch, "Zip-bug: the anticipated size turned out wrong"},
    {ZipStatus::AlreadyPartial, "Caller: the file had already been partially unzipped"},
    {ZipStatus::WrongHandleKind, "Caller: mixing creation and opening of zip"},
    {ZipStatus::NotInitialised, "Zip-bug: internal initialisation not completed"},
    {ZipStatus::CannotSeek, "Zip-bug: trying to seek the unseekable"},
    {ZipStatus::CannotChangeMind, "Zip-bug: tried to change mind, but not allowed"},
    {ZipStatus::FlateError, "Zip-bug: an internal error during flation"},
};

constexpr std::string_view kUnknownStatus = "unknown zip result code";

std::string_view TextOf(ZipStatus code) {
    for (const auto& entry : kStatusTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return kUnknownStatus;
}

// Checks the kind of a reader operation's handle and records the result.
ZipStatus ReaderCheck(ZipHandle& handle) {
    switch (handle.Kind()) {
        case ZipHandleKind::Empty:
            return ZipStatus::BadArguments;
        case ZipHandleKind::Writer:
            return ZipStatus::WrongHandleKind;
        case ZipHandleKind::Reader:
            break;
    }
    return ZipStatus::Ok;
}

// Mirror of ReaderCheck for writer calls: Empty gives BadArguments and a reader gives
// WrongHandleKind; callers store the code through RecordWriter.
ZipStatus WriterCheck(ZipHandle& handle) {
    switch (handle.Kind()) {
        case ZipHandleKind::Empty:
            return ZipStatus::BadArguments;
        case ZipHandleKind::Reader:
            return ZipStatus::WrongHandleKind;
        case ZipHandleKind::Writer:
            break;
    }
    return ZipStatus::Ok;
}

// Stores the code as the reader side's latest result and hands it back, so each reader call can
// end in one return; the writer side's code is left as it was.
ZipStatus RecordReader(ZipHandle& handle, ZipStatus status) {
    handle.lastReaderResult = status;
    return status;
}

ZipStatus RecordWriter(ZipHandle& handle, ZipStatus status) {
    handle.lastWriterResult = status;
    return status;
}

}  // namespace

ZipHandle::ZipHandle() = default;
ZipHandle::~ZipHandle() = default;
ZipHandle::ZipHandle(ZipHandle&&) noexcept = default;
ZipHandle& ZipHandle::operator=(ZipHandle&&) noexcept = default;

ZipHandleKind ZipHandle::Kind() const {
    if (m_reader) {
        return ZipHandleKind::Reader;
    }
    if (m_writer) {
        return ZipHandleKind::Writer;
    }
    return ZipHandleKind::Empty;
}

// An empty path is refused without touching the file system. ZipReader::Open fills the handle's
// reader only on success, so a failed open returns an Empty handle whose lastReaderResult says
// why.
ZipHandle OpenArchive(const std::string& path, const std::string& rootFolder) {
    ZipHandle handle;
    if (path.empty()) {
        RecordReader(handle, ZipStatus::BadArguments);
        return handle;
    }
    RecordReader(handle, ZipReader::Open(path, rootFolder, ZipHandleAccess::Reader(handle)));
    return handle;
}

// The reader caches the last entry it described, so GetEntry followed by ExtractEntry of the same
// index reads that directory record once.
ZipStatus GetEntry(ZipHandle& handle, std::int32_t index, ZipEntryInfo& info) {
    const ZipStatus kind = ReaderCheck(handle);
    if (kind != ZipStatus::Ok) {
        return RecordReader(handle, kind);
    }
    return RecordReader(handle, ZipHandleAccess::Reader(handle)->Describe(index, info));
}

ZipStatus ExtractEntry(ZipHandle& handle, std::int32_t index, const std::string& targetPath) {
    const ZipStatus kind = ReaderCheck(handle);
    if (kind != ZipStatus::Ok) {
        return RecordReader(handle, kind);
    }
    return RecordReader(handle, ZipHandleAccess::Reader(handle)->Extract(index, targetPath));
}

// Dropping the reader closes its file and makes the handle Empty, so a second CloseReader on it
// gives BadArguments.
ZipStatus CloseReader(ZipHandle& handle) {
    const ZipStatus kind = ReaderCheck(handle);
    if (kind != ZipStatus::Ok) {
        return RecordReader(handle, kind);
    }
    ZipHandleAccess::Reader(handle).reset();
    return RecordReader(handle, ZipStatus::Ok);
}

ZipHandle CreateArchive(const std::string& path) {
    ZipHandle handle;
    RecordWriter(handle, ZipWriter::Create(path, ZipHandleAccess::Writer(handle)));
    return handle;
}

ZipStatus AddFile(ZipHandle& handle, const std::string& archiveName,
                  const std::string& sourcePath) {
    const ZipStatus kind = WriterCheck(handle);
    if (kind != ZipStatus::Ok) {
        return RecordWriter(handle, kind);
    }
    return RecordWriter(handle, ZipHandleAccess::Writer(handle)->Add(archiveName, sourcePath));
}

ZipStatus CloseWriter(ZipHandle& handle) {
    const ZipStatus kind = WriterCheck(handle);
    if (kind != ZipStatus::Ok) {
        return RecordWriter(handle, kind);
    }
    auto& writer = ZipHandleAccess::Writer(handle);
    // The writer is dropped even when Close fails, so a failed close cannot be retried; the handle
    // ends Empty and keeps Close's code.
    const ZipStatus status = writer->Close();
    writer.reset();
    return RecordWriter(handle, status);
}

bool IsReaderHandle(const ZipHandle& handle) {
    return handle.Kind() != ZipHandleKind::Writer;
}

// MostRecent is resolved first: a writer handle gives lastWriterResult, and any other handle,
// including an Empty one from a failed OpenArchive, gives lastReaderResult.
std::size_t DescribeZipStatus(ZipStatus code, char* buffer, std::size_t capacity,
                              const ZipHandle* side) {
    if (code == ZipStatus::MostRecent) {
        code = ZipStatus::Ok;
        if (side != nullptr) {
            code = side->Kind() == ZipHandleKind::Writer ? side->lastWriterResult
                                                         : side->lastReaderResult;
        }
    }
    const std::string_view text = TextOf(code);
    if (buffer != nullptr && capacity > 0) {
        // The text is cut to fit and zero-terminated, but its full length is returned: for "Error
        // writing to file" (21 bytes) with capacity 10, nine bytes and a zero are copied and 21
        // comes back. A return not below capacity therefore means the text was cut.
        const std::size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

std::string DescribeZipStatus(ZipStatus code) {
    return std::string(TextOf(code));
}

// Gives words to the four negative codes, which kUnknownStatus would otherwise cover; every other
// code takes its table text.
std::string ExplainZipStatus(ZipStatus code) {
    switch (code) {
        case ZipStatus::NotAnArchive:
            return "not a zip archive";
        case ZipStatus::Zip64Unsupported:
            return "zip64 archives (more than 65,535 entries or 4 GB) are not supported";
        case ZipStatus::OverlappingEntries:
            return "entries overlap or share their data; the archive is refused";
        case ZipStatus::TooLargeToUnpack:
            return "the archive would unpack to more than the free space allows";
        default:
            return DescribeZipStatus(code);
    }
}

bool HasStoredSuffix(std::string_view archiveName) {
    // Only the part from the last dot counts, compared without regard to case: "pack.tar.GZ" gives
    // ".GZ" and matches ".gz", "readme" has no dot and gives false, and "x.zipx" gives ".zipx",
    // whose length matches no entry.
    const auto dot = archiveName.find_last_of('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view suffix = archiveName.substr(dot);
    static constexpr std::array<std::string_view, 8> kPacked = {".Z",   ".zip", ".zoo", ".arc",
                                                                ".lzh", ".arj", ".gz",  ".tgz"};
    return std::any_of(kPacked.begin(), kPacked.end(), [&](std::string_view packed) {
        return packed.size() == suffix.size() &&
               std::equal(packed.begin(), packed.end(), suffix.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
}

UnpackResult UnpackArchiveInto(const std::string& archive, const std::string& folder,
                               std::uint64_t outputLimit) {
    return UnpackArchiveInto(archive, folder, outputLimit, {});
}

UnpackResult UnpackArchiveInto(const std::string& archive, const std::string& folder,
                               std::uint64_t outputLimit, const UnpackGuard& guard) {
    UnpackResult result;
    // The target folder must exist or be creatable before the archive is opened; otherwise the
    // result reports CannotOpenFile with opened false.
    if (folder.empty() || !platform::CreateFolders(folder)) {
        result.openResult = ZipStatus::CannotOpenFile;
        return result;
    }
    ZipHandle handle = OpenArchive(archive, folder);
    result.openResult = handle.lastReaderResult;
    if (handle.IsEmpty()) {
        return result;
    }
    result.declaredBytes = ZipHandleAccess::Reader(handle)->DeclaredBytes();
    // The limit is the smaller of the caller's limit (0 meaning none) and the free space less
    // kUnpackSpaceReserve, floored at zero. With no caller limit and 100 MiB free it is 84 MiB;
    // with 10 MiB free it is 0, and an archive that declares even one byte is refused. When the
    // free space is unknown, only the caller's limit applies.
    std::uint64_t limit = outputLimit != 0 ? outputLimit : UINT64_MAX;
    if (const auto free = platform::FreeDiskSpace(folder)) {
        limit = std::min(limit, *free > kUnpackSpaceReserve ? *free - kUnpackSpaceReserve : 0);
    }
    result.outputLimit = limit;
    // The refusal comes before any entry is written, and opened stays false for it.
    if (result.declaredBytes > limit) {
        result.openResult = ZipStatus::TooLargeToUnpack;
        CloseReader(handle);
        return result;
    }
    result.opened = true;
    ZipEntryInfo info;
    // Index -1 puts the entry count in info.index. The loop then visits each index once and in
    // order, which keeps the reader's cursor moving forward.
    GetEntry(handle, -1, info);
    result.entries = info.index;
    for (std::int32_t i = 0; i < result.entries; ++i) {
        ZipStatus status = GetEntry(handle, i, info);
        if (status == ZipStatus::Ok) {
            // The converted, checked name is both what the guard sees (joined onto the folder) and
            // the relative target passed to ExtractEntry. A name that LocalNameOf refuses counts
            // as BadArguments, and a guard's refusal counts as WriteError; in both cases nothing
            // is written, and only the first failure's code is kept.
            const auto name = ZipReader::LocalNameOf(info);
            if (!name) {
                status = ZipStatus::BadArguments;
            } else if (guard && !name->empty() &&
                       !guard(platform::JoinPath(folder, *name),
                              (info.attributes & kZipAttrDirectory) != 0)) {
                status = ZipStatus::WriteError;
            } else {
                status = ExtractEntry(handle, i, *name);
            }
        }
        if (status != ZipStatus::Ok) {
            if (result.failed == 0) {
                result.firstFailure = status;
            }
            ++result.failed;
        }
    }
    CloseReader(handle);
    return result;
}

}  // namespace kaldra
