/*
 * Reads a PKZIP archive from a file. Open finds the end record by scanning backwards, refuses
 * zip64 and multi-disk layouts, loads the whole central directory into memory and runs CheckLayout
 * before it hands out the reader. Entries are reached by index through a forward cursor over the
 * directory bytes, and Describe caches the last entry it described together with its Record;
 * Extract then uses that Record for the data offset, method, sizes and CRC. Extract streams the
 * data through CopyData into a temporary file beside the target and renames that file over the
 * target only after the size and CRC match. LocalNameOf turns a stored name into a checked
 * relative path, which callers then use as the target.
 */
#include "support/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/PortableName.h"
#include "support/ZipFormat.h"

namespace kaldra {
namespace {

using namespace zipformat;

// The end record may be followed by a comment of up to 65,535 bytes.
constexpr std::uint64_t kMaxEndSearch = 0xffff;
constexpr std::uint64_t kSearchStep = 1024;

// Where the end-of-central-directory signature nearest to the end starts.
std::optional<std::uint64_t> FindEndRecord(platform::File& file, std::uint64_t fileSize) {
    // The search reaches at most 65,535 bytes back, the largest comment the end record allows. A
    // file of 4 bytes or less never enters the loop and gives nullopt.
    const std::uint64_t maxBack = std::min(kMaxEndSearch, fileSize);
    std::vector<unsigned char> buffer(kSearchStep + 4);
    std::uint64_t back = 4;
    // Example for a 5,000-byte file: the first window reads bytes 3,972 to 4,999, the next reads
    // 2,948 to 3,975, and so on until the window that starts at byte 0.
    while (back < maxBack) {
        back = std::min(back + kSearchStep, maxBack);
        const std::uint64_t readPos = fileSize - back;
        const std::size_t readSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSearchStep + 4, fileSize - readPos));
        if (!file.ReadAt(readPos, buffer.data(), readSize)) {
            return std::nullopt;
        }
        // Overlapping reads by 4 bytes, so a signature on a step border is seen.
        for (std::size_t i = readSize - 3; i-- > 0;) {
            // Each window is scanned from its end towards its start, so the first hit is the
            // signature nearest the end of the file.
            if (Get32(buffer.data() + i) == kEndSignature) {
                return readPos + i;
            }
        }
    }
    return std::nullopt;
}

// Whether an extra field holds a block with this tag.
bool HasExtraBlock(std::string_view extra, std::uint16_t tag) {
    // Walks the extra field as a chain of blocks, each a 2-byte tag, a 2-byte length and that many
    // data bytes. A length that runs past the end of the field stops the walk with false.
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t pos = 0;
    while (extra.size() - pos >= 4) {
        if (Get16(p + pos) == tag) {
            return true;
        }
        pos += 4 + Get16(p + pos + 2);
        if (pos > extra.size()) {
            return false;
        }
    }
    return false;
}

// A relative path that stays under its root: not absolute, no drive letter,
// no ".." step, no embedded zero, and within the name limits.
bool StaysUnderRoot(const std::string& path) {
    // Only '/' separates parts here; both callers turn backslashes into '/' first. "C:x" is
    // refused by its second character and "/etc" by its first.
    if (path.empty() || path.size() > kMaxEntryNameBytes || path.front() == '/' ||
        path.find('\0') != std::string::npos || (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    std::size_t levels = 0;
    std::size_t start = 0;
    // Each part between slashes is checked, including the empty part after a final '/', and every
    // part counts toward kMaxEntryDepth: "Plug/" yields "Plug" plus an empty part, which is two
    // levels. Only a part that is exactly ".." is refused at this step; "..." goes on to
    // IsPortableNamePart.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0 || ++levels > kMaxEntryDepth) {
            return false;
        }
        // A folder entry ends in '/': its last, empty part is no name.
        if (end > start && !IsPortableNamePart(std::string_view(path).substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string WithForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Well-formed UTF-8 with at least one multi-byte sequence.
bool LooksLikeUtf8(const std::string& text) {
    // ASCII-only text gives false, so only a name with at least one multi-byte sequence counts as
    // UTF-8. A lead byte 0xC2 to 0xDF needs one following byte of the form 10xxxxxx, 0xF0 to 0xF4
    // needs three, and other leads from 0xE0 up need two. A stray continuation byte, 0xC0, 0xC1,
    // or a sequence cut off by the end of the text gives false.
    bool multiByte = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
        } else if (c >= 0xe0) {
            length = 3;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0x80) {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        multiByte = multiByte || length > 1;
        i += length;
    }
    return multiByte;
}

// Host value in the upper byte of "version made by" that lets LocalNameOf trust an unflagged UTF-8
// name.
constexpr std::uint8_t kHostUnix = 3;

// DOS date bits: year since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4. DOS
// time bits: hour in 11 to 15, minute in 5 to 10, and seconds in 2-second steps in 0 to 4, so a
// stored 29 means 58. The platform reads these fields as local civil time and returns Unix
// seconds.
std::int64_t DosToUnix(std::uint16_t dosDate, std::uint16_t dosTime) {
    platform::CivilTime local;
    local.year = 1980 + (dosDate >> 9);
    local.month = (dosDate >> 5) & 0x0f;
    local.day = dosDate & 0x1f;
    local.hour = dosTime >> 11;
    local.minute = (dosTime >> 5) & 0x3f;
    local.second = (dosTime & 0x1f) * 2;
    return platform::FromLocalCivilTime(local);
}

// Maps the external attributes of a central record to Windows attributes.
std::uint32_t MapAttributes(std::uint32_t external) {
    // Bits 0 to 7 are DOS attributes; bits 16 to 31 hold a Unix mode when the host wrote one.
    // Normal is set in every case. A folder is marked by mode bit 0x4000 or by DOS bit 0x10.
    // Hidden, system and archive are copied bit for bit. For example, 0x81A40000 (mode 100644)
    // stays writable, 0x81240000 (mode 100444) becomes read-only, and a DOS-only 0x20 gives Normal
    // plus Archive.
    std::uint32_t attributes = kZipAttrNormal;
    if ((external & 0x40000000u) != 0 || (external & 0x10u) != 0) {
        attributes |= kZipAttrDirectory;
    }
    // A tool that sets only DOS attributes leaves the Unix half zero; its
    // missing owner-write bit says nothing then.
    const bool unixHalf = (external >> 16) != 0;
    if ((unixHalf && (external & 0x00800000u) == 0) || (external & 0x01u) != 0) {
        attributes |= kZipAttrReadOnly;
    }
    attributes |= external & (kZipAttrHidden | kZipAttrSystem | kZipAttrArchive);
    return attributes;
}

// Applies the first "UT" block of a local extra field to the entry's times.
void ApplyExtendedTimestamp(const std::string& extra, ZipEntryInfo& info) {
    // The flag byte says which times follow, each as 4 bytes of Unix seconds, in the order
    // modification, access, creation. Flags 0x05 with 9 data bytes set modification and creation
    // and leave access at the DOS time. A block too short for a flagged time stops there, and that
    // time and any later one keep their values.
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t pos = 0;
    // Five bytes must remain: the 4-byte block header plus the flag byte, which is read before the
    // block's length is checked.
    while (extra.size() - pos >= 5) {
        const std::uint16_t tag = Get16(p + pos);
        const std::size_t length = Get16(p + pos + 2);
        const std::size_t dataStart = pos + 4;
        const std::size_t dataEnd = std::min(dataStart + length, extra.size());
        if (tag == kExtendedTimestampTag) {
            const unsigned char flags = p[dataStart];
            std::size_t field = dataStart + 1;
            std::uint64_t* targets[] = {&info.modificationTime, &info.accessTime,
                                        &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if ((flags & (1u << bit)) == 0) {
                    continue;
                }
                if (field + 4 > dataEnd) {
                    break;
                }
                const auto seconds = static_cast<std::int64_t>(Get32(p + field));
                *targets[bit] = UnixToFileTime(seconds);
                field += 4;
            }
            return;
        }
        pos = dataStart + length;
        if (pos > extra.size()) {
            return;
        }
    }
}

// A new, empty file beside `target` that nobody else can have opened.
std::optional<platform::File> CreateTempBeside(const std::string& target, std::string& tempPath) {
    // Tries .~kz0.tmp up to .~kz999.tmp in the target's folder, opening each with Mode::CreateNew.
    // A failure while nothing exists at that name means creation itself fails, so the search ends
    // at once instead of trying further names.
    const std::string folder = platform::ParentFolderOf(target);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        tempPath = folder + zipformat::TempName(zipformat::kReaderTempPrefix, attempt);
        auto file = platform::File::Open(tempPath, platform::File::Mode::CreateNew);
        if (file) {
            return file;
        }
        // Taken (by a left-over, another unpack, or a link): the next name.
        if (!platform::PathExists(tempPath) && !platform::IsLink(tempPath)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// The checks run in this order: the file opens, its size is known, an end record is found and
// read, no zip64 locator sits right before it, and it describes a single-disk archive whose
// directory ends at or before the end record. A failed open gives CannotOpenFile, a zip64 archive
// gives Zip64Unsupported, and every other failure gives NotAnArchive; out is assigned only at the
// very end.
ZipStatus ZipReader::Open(const std::string& path, const std::string& rootFolder,
                          std::unique_ptr<ZipReader>& out) {
    auto file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) {
        return ZipStatus::CannotOpenFile;
    }
    const auto fileSize = file->Size();
    if (!fileSize) {
        return ZipStatus::NotAnArchive;
    }
    const auto endPos = FindEndRecord(*file, *fileSize);
    std::array<unsigned char, kEndRecordSize> end{};
    if (!endPos || !file->ReadAt(*endPos, end.data(), end.size())) {
        return ZipStatus::NotAnArchive;
    }
    // A zip64 archive puts its real end record in front of this one and
    // leaves only capped values here; read as a plain archive every offset
    // would be wrong.
    std::array<unsigned char, 4> locator{};
    if (*endPos >= kZip64LocatorSize &&
        file->ReadAt(*endPos - kZip64LocatorSize, locator.data(), locator.size()) &&
        Get32(locator.data()) == kZip64LocatorSignature) {
        return ZipStatus::Zip64Unsupported;
    }
    const std::uint16_t diskNumber = Get16(&end[4]);
    const std::uint16_t directoryDisk = Get16(&end[6]);
    const std::uint16_t entriesHere = Get16(&end[8]);
    const std::uint16_t entriesTotal = Get16(&end[10]);
    const std::uint32_t directorySize = Get32(&end[12]);
    const std::uint32_t directoryOffset = Get32(&end[16]);
    // Split archives are refused: both disk numbers must be 0, and the entry counts for this disk
    // and in total must be equal.
    if (diskNumber != 0 || directoryDisk != 0 || entriesHere != entriesTotal ||
        *endPos < static_cast<std::uint64_t>(directoryOffset) + directorySize) {
        return ZipStatus::NotAnArchive;
    }

    std::unique_ptr<ZipReader> reader(new ZipReader());
    // Bytes in front of the archive (a stub) shift every offset it records.
    reader->m_leadingBytes =
        *endPos - (static_cast<std::uint64_t>(directoryOffset) + directorySize);
    reader->m_count = entriesTotal;
    // Example: a 1,000-byte stub is placed before an archive whose end record gives directory
    // offset 5,000 and size 200. The end record is then found at 6,200, which gives 1,000 leading
    // bytes, so the directory is read from 6,000 and every local offset gains 1,000.
    reader->m_directoryStart = directoryOffset + reader->m_leadingBytes;
    reader->m_directory.resize(directorySize);
    if (directorySize > 0 && !file->ReadAt(directoryOffset + reader->m_leadingBytes,
                                           reader->m_directory.data(), directorySize)) {
        return ZipStatus::NotAnArchive;
    }
    // The file must be in place before CheckLayout, which reads local headers through m_file.
    reader->m_file = std::move(*file);
    if (const ZipStatus layout = reader->CheckLayout(); layout != ZipStatus::Ok) {
        return layout;
    }
    reader->m_root = rootFolder;
    // A trailing separator is added so that the root plus a relative name forms a path. An empty
    // root stays empty, and Extract then refuses every index.
    if (!reader->m_root.empty() && reader->m_root.back() != platform::kPathSeparator) {
        reader->m_root.push_back(platform::kPathSeparator);
    }
    out = std::move(reader);
    return ZipStatus::Ok;
}

// Walks each central record once to check its bounds, refuse zip64 entries and add up
// m_declaredBytes. It then collects the span from local header to end of data for each entry whose
// local header reads and whose data ends before the directory. Example: two records point at the
// same local header at 0, each with span 0 to 130; after sorting, the second begins below 130, the
// end reached so far, so the archive is refused.
ZipStatus ZipReader::CheckLayout() {
    struct Span {
        std::uint64_t begin;  // the local header
        std::uint64_t end;    // one past the entry's data
    };
    std::vector<Span> spans;
    spans.reserve(m_count);
    const auto* p = reinterpret_cast<const unsigned char*>(m_directory.data());
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        // offset never passes the directory's size, because next is checked against it first, so
        // this subtraction cannot wrap.
        if (m_directory.size() - offset < kCentralHeaderSize) {
            return ZipStatus::CorruptArchive;
        }
        const unsigned char* rec = p + offset;
        const std::size_t nameLength = Get16(rec + 28);
        const std::size_t extraLength = Get16(rec + 30);
        const std::size_t next =
            offset + kCentralHeaderSize + nameLength + extraLength + Get16(rec + 32);
        if (next > m_directory.size()) {
            return ZipStatus::CorruptArchive;
        }
        const std::uint32_t compressed = Get32(rec + 20);
        const std::uint32_t uncompressed = Get32(rec + 24);
        const std::uint32_t localOffset = Get32(rec + 42);
        // A 0xFFFFFFFF value alone is not refused; it is refused only together with a zip64 extra
        // block, which would carry the real value.
        if ((compressed == 0xffffffffu || uncompressed == 0xffffffffu ||
             localOffset == 0xffffffffu) &&
            HasExtraBlock(std::string_view(m_directory)
                              .substr(offset + kCentralHeaderSize + nameLength, extraLength),
                          kZip64ExtraTag)) {
            return ZipStatus::Zip64Unsupported;
        }
        // This is the central record's uncompressed size, the same value CopyData holds the
        // entry's output to, so the sum bounds what the archive writes. Up to 65,535 sizes of 32
        // bits fit in 64 bits.
        m_declaredBytes += uncompressed;
        offset = next;

        // Entries whose own headers do not hold fail alone when they are
        // described; the rest must each have bytes of their own.
        std::array<unsigned char, kLocalHeaderSize> local{};
        const std::uint64_t begin = localOffset + m_leadingBytes;
        if (!m_file.ReadAt(begin, local.data(), local.size()) ||
            Get32(local.data()) != kLocalSignature) {
            continue;
        }
        const std::uint64_t end =
            begin + kLocalHeaderSize + Get16(&local[26]) + Get16(&local[28]) + compressed;
        if (end > m_directoryStart) {
            continue;
        }
        spans.push_back({begin, end});
    }
    // Records that share a local header or reach into another entry's bytes
    // would let a small archive write its data many times over.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t reached = 0;
    for (const Span& span : spans) {
        if (span.begin < reached) {
            return ZipStatus::OverlappingEntries;
        }
        reached = span.end;
    }
    return ZipStatus::Ok;
}

// The cursor only moves forward; an index below it restarts the walk from record 0. So visiting 0,
// 1, 2 and so on costs one step each, while going back from 5 to 3 walks three records again. Only
// record lengths are checked here; signatures are checked by DescribeCurrent.
ZipStatus ZipReader::PositionOn(std::int32_t index) {
    if (index < m_cursorIndex) {
        m_cursorIndex = 0;
        m_cursorOffset = 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_directory.data());
    while (m_cursorIndex < index) {
        if (m_directory.size() - m_cursorOffset < kCentralHeaderSize) {
            return ZipStatus::CorruptArchive;
        }
        const unsigned char* rec = p + m_cursorOffset;
        const std::size_t next = m_cursorOffset + kCentralHeaderSize + Get16(rec + 28) +
                                 Get16(rec + 30) + Get16(rec + 32);
        if (next > m_directory.size()) {
            return ZipStatus::CorruptArchive;
        }
        m_cursorOffset = next;
        ++m_cursorIndex;
    }
    return ZipStatus::Ok;
}

// Reads the central record under the cursor, then its local header. The entry is refused as
// CorruptArchive when the two disagree on method or name length, or on CRC and sizes unless the
// local header leaves those to a data descriptor. Only stored and deflated data pass. The data
// offset uses the local header's own name and extra lengths.
ZipStatus ZipReader::DescribeCurrent(ZipEntryInfo& info, Record& record) {
    const auto* p = reinterpret_cast<const unsigned char*>(m_directory.data());
    if (m_directory.size() - m_cursorOffset < kCentralHeaderSize) {
        return ZipStatus::CorruptArchive;
    }
    const unsigned char* rec = p + m_cursorOffset;
    const std::size_t nameLength = Get16(rec + 28);
    if (Get32(rec) != kCentralSignature ||
        m_cursorOffset + kCentralHeaderSize + nameLength > m_directory.size()) {
        return ZipStatus::CorruptArchive;
    }
    record.flags = Get16(rec + 8);
    record.method = Get16(rec + 10);
    record.dosTime = Get16(rec + 12);
    record.dosDate = Get16(rec + 14);
    record.crc = Get32(rec + 16);
    record.compressedSize = Get32(rec + 20);
    record.uncompressedSize = Get32(rec + 24);
    record.externalAttributes = Get32(rec + 38);
    const std::uint64_t localOffset = Get32(rec + 42) + m_leadingBytes;

    info = ZipEntryInfo();
    info.index = m_cursorIndex;
    info.name.assign(reinterpret_cast<const char*>(rec + kCentralHeaderSize), nameLength);
    info.nameIsUtf8 = (record.flags & kFlagUtf8Name) != 0;
    // Byte 5 is the upper byte of the little-endian "version made by" field at offset 4.
    info.hostSystem = rec[5];

    std::array<unsigned char, kLocalHeaderSize> local{};
    if (!m_file.ReadAt(localOffset, local.data(), local.size()) ||
        Get32(local.data()) != kLocalSignature) {
        return ZipStatus::CorruptArchive;
    }
    const std::uint16_t localFlags = Get16(&local[6]);
    const std::uint16_t localMethod = Get16(&local[8]);
    if (localMethod != record.method ||
        (record.method != kMethodStored && record.method != kMethodDeflated)) {
        return ZipStatus::CorruptArchive;
    }
    if ((localFlags & kFlagDataDescriptor) == 0 &&
        (Get32(&local[14]) != record.crc || Get32(&local[18]) != record.compressedSize ||
         Get32(&local[22]) != record.uncompressedSize)) {
        return ZipStatus::CorruptArchive;
    }
    if (Get16(&local[26]) != nameLength) {
        return ZipStatus::CorruptArchive;
    }
    const std::size_t extraLength = Get16(&local[28]);
    std::string extra(extraLength, '\0');
    if (extraLength > 0 &&
        !m_file.ReadAt(localOffset + kLocalHeaderSize + nameLength, extra.data(), extraLength)) {
        return ZipStatus::ReadError;
    }
    record.dataOffset = localOffset + kLocalHeaderSize + nameLength + extraLength;

    info.attributes = MapAttributes(record.externalAttributes);
    // Some tools write folder entries ("Plug/") with no attributes at all.
    if (!info.name.empty() && info.name.back() == '/') {
        info.attributes |= kZipAttrDirectory;
    }
    // The DOS fields are local time, as every zip tool writes them.
    const std::uint64_t dosTime = UnixToFileTime(DosToUnix(record.dosDate, record.dosTime));
    // All three times start as the DOS time; a "UT" block in the local extra field then replaces
    // those it supplies.
    info.accessTime = info.creationTime = info.modificationTime = dosTime;
    ApplyExtendedTimestamp(extra, info);
    info.compressedSize = record.compressedSize;
    info.uncompressedSize = record.uncompressedSize;
    return ZipStatus::Ok;
}

// Index -1 returns the count without moving the cursor. A repeated index is answered from the
// cache. The cache is cleared before repositioning, so a failed describe leaves no stale entry
// that Extract could pick up through m_cachedRecord.
ZipStatus ZipReader::Describe(std::int32_t index, ZipEntryInfo& info) {
    if (index < -1 || index >= Count()) {
        return ZipStatus::BadArguments;
    }
    if (index == -1) {
        info = ZipEntryInfo();
        info.index = Count();
        return ZipStatus::Ok;
    }
    if (index == m_cachedIndex) {
        info = m_cachedInfo;
        return ZipStatus::Ok;
    }
    m_cachedIndex = -1;
    ZipStatus status = PositionOn(index);
    if (status == ZipStatus::Ok) {
        status = DescribeCurrent(m_cachedInfo, m_cachedRecord);
    }
    if (status != ZipStatus::Ok) {
        return status;
    }
    m_cachedIndex = index;
    info = m_cachedInfo;
    return ZipStatus::Ok;
}

// A name flagged UTF-8, or one from a Unix host that reads as UTF-8, is kept as it is. Any other
// non-ASCII name is converted from GBK, and it keeps its stored bytes if the conversion fails.
// Backslashes then become '/' and trailing slashes are cut, so "Plug\" becomes "Plug". The result
// must pass StaysUnderRoot; otherwise nullopt comes back.
std::optional<std::string> ZipReader::LocalNameOf(const ZipEntryInfo& info) {
    std::string name = info.name;
    // Names are GBK. Unix tools (Info-ZIP) store the bytes of their UTF-8
    // locale without flagging them, so a Unix entry whose name reads as
    // UTF-8 is taken as it is.
    const bool utf8 = info.nameIsUtf8 || (info.hostSystem == kHostUnix && LooksLikeUtf8(name));
    if (!utf8 && !IsAscii(name)) {
        if (auto converted = platform::TryGbkToUtf8(name)) {
            name = std::move(*converted);
        }
    }
    name = WithForwardSlashes(std::move(name));
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    if (!StaysUnderRoot(name)) {
        return std::nullopt;
    }
    return name;
}

// Streams the entry's data into out while computing its CRC-32. It succeeds only when the bytes
// produced equal the declared uncompressed size and the CRC equals the record's.
ZipStatus ZipReader::CopyData(const Record& record, platform::File& out) {
    // Entry data lies before the central directory; a size reaching past it
    // is a lie, not something to read.
    if (record.dataOffset + record.compressedSize > m_directoryStart) {
        return ZipStatus::CorruptArchive;
    }
    std::vector<unsigned char> input(kChunkSize);
    std::vector<unsigned char> output(kChunkSize);
    std::uint64_t position = record.dataOffset;
    std::uint64_t remaining = record.compressedSize;
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);

    if (record.method == kMethodStored) {
        // Stored data is copied unchanged, so its two sizes must agree before anything is read.
        if (record.compressedSize != record.uncompressedSize) {
            return ZipStatus::CorruptArchive;
        }
        while (remaining > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), remaining));
            if (!m_file.ReadAt(position, input.data(), n)) {
                return ZipStatus::CorruptArchive;
            }
            crc = crc32(crc, input.data(), static_cast<uInt>(n));
            if (!out.Write(input.data(), n)) {
                return ZipStatus::WriteError;
            }
            position += n;
            remaining -= n;
            produced += n;
        }
    } else {
        z_stream stream{};
        // A negative window size makes zlib expect raw deflate data with no zlib header or
        // trailer, which is how zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return ZipStatus::FlateError;
        }
        ZipStatus status = ZipStatus::Ok;
        for (;;) {
            // Input is refilled only after zlib has used all of the last piece, and never beyond
            // the entry's compressed size.
            if (stream.avail_in == 0 && remaining > 0) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), remaining));
                if (!m_file.ReadAt(position, input.data(), n)) {
                    status = ZipStatus::CorruptArchive;
                    break;
                }
                position += n;
                remaining -= n;
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(n);
            }
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            const std::size_t got = output.size() - stream.avail_out;
            if (got > 0) {
                crc = crc32(crc, output.data(), static_cast<uInt>(got));
                produced += got;
                // A small archive must not fill the disk before its size is
                // found to be a lie.
                if (produced > record.uncompressedSize) {
                    // Example: with a declared size of 1,000 bytes, a first output piece of 16,384
                    // bytes already exceeds it, and the loop stops before writing anything.
                    status = ZipStatus::CorruptArchive;
                    break;
                }
                if (!out.Write(output.data(), got)) {
                    status = ZipStatus::WriteError;
                    break;
                }
            }
            // The end of the stream ends the loop even if compressed bytes are left; the final
            // size and CRC test then decides.
            if (rc == Z_STREAM_END) {
                break;
            }
            // Z_BUF_ERROR with nothing left to feed: the stream is cut short.
            if (rc != Z_OK || (got == 0 && stream.avail_in == 0 && remaining == 0)) {
                status = ZipStatus::CorruptArchive;
                break;
            }
        }
        inflateEnd(&stream);
        if (status != ZipStatus::Ok) {
            return status;
        }
    }
    // Catches a stream that ended with fewer bytes than declared, as well as data whose CRC
    // differs.
    if (produced != record.uncompressedSize || crc != record.crc) {
        return ZipStatus::CorruptArchive;
    }
    return ZipStatus::Ok;
}

// A directory entry ignores targetPath and is made under the root from its own checked name. A
// file entry goes to the root plus the checked relative target.
ZipStatus ZipReader::Extract(std::int32_t index, const std::string& targetPath) {
    if (index < 0 || index >= Count() || m_root.empty()) {
        return ZipStatus::BadArguments;
    }
    ZipEntryInfo info;
    ZipStatus status = Describe(index, info);
    if (status != ZipStatus::Ok) {
        return status;
    }
    // The record Describe just cached for this index carries the offset, method, sizes and CRC
    // that CopyData needs.
    const Record record = m_cachedRecord;

    if ((info.attributes & kZipAttrDirectory) != 0) {
        const auto name = LocalNameOf(info);
        if (!name) {
            return ZipStatus::BadArguments;
        }
        return platform::CreateFolders(m_root + *name) ? ZipStatus::Ok : ZipStatus::CannotOpenFile;
    }

    const std::string relative = WithForwardSlashes(targetPath);
    // Checked again because targetPath comes from the caller, not from the entry; a path ending in
    // '/' names no file.
    if (!StaysUnderRoot(relative) || relative.back() == '/') {
        return ZipStatus::BadArguments;
    }
    const std::string target = m_root + relative;
    // The result is not checked here: a parent folder that cannot be made shows up as
    // CreateTempBeside failing, which gives CannotOpenFile.
    platform::CreateFolders(platform::ParentFolderOf(target));
    // Our own writes honour read-only: the kernel would not refuse root.
    if (platform::IsFolder(target) ||
        (platform::PathExists(target) && platform::IsReadOnly(target))) {
        return ZipStatus::CannotOpenFile;
    }

    std::string tempPath;
    auto out = CreateTempBeside(target, tempPath);
    if (!out) {
        return ZipStatus::CannotOpenFile;
    }
    status = CopyData(record, *out);
    // A failed close counts as WriteError only when the copy itself succeeded, so the first cause
    // is the one reported.
    if (!out->Close() && status == ZipStatus::Ok) {
        status = ZipStatus::WriteError;
    }
    if (status == ZipStatus::Ok) {
        const bool readOnly = (info.attributes & kZipAttrReadOnly) != 0;
        // Read-only and the times are set on the temporary file before the rename, so the target
        // appears with them at once. If any of these steps fails, the old target stays unchanged.
        if ((readOnly && !platform::SetReadOnly(tempPath, true)) ||
            !platform::SetFileTimes(tempPath, FileTimeToUnix(info.accessTime),
                                    FileTimeToUnix(info.modificationTime)) ||
            !platform::RenameOver(tempPath, target)) {
            status = ZipStatus::WriteError;
        }
    }
    if (status != ZipStatus::Ok) {
        // After any failure the temporary file is deleted, and the old target has not been
        // touched.
        platform::DeleteFileAt(tempPath);
    }
    return status;
}

}  // namespace kaldra
