/*
 * Builds a zip archive one entry at a time. Create opens either a fresh temporary file beside the
 * target or, when the path exists but is not a regular file, the path itself. Add writes a local
 * header and the entry's stored or raw-deflate data, then either rewrites the header in place or
 * appends a data descriptor, and keeps the entry's central record in m_central. Close writes that
 * directory and the end record, closes the file and renames the temporary file over the target.
 * m_offset counts every byte written and gives each entry's offset; Add must not follow Close, and
 * a never-closed writer deletes its temporary file.
 */
#include "support/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/ZipFormat.h"

namespace kaldra {
namespace {

using namespace zipformat;

constexpr std::uint16_t kVersionMadeBy = 0x0B17;
constexpr std::uint16_t kVersionNeeded = 20;
// Compression level handed to deflateInit2; zlib accepts 0 to 9.
constexpr int kDeflateLevel = 8;
// Largest value a 32-bit size or offset field can hold. Larger sizes, entry offsets and directory
// positions are refused rather than written as zip64.
constexpr std::uint32_t kMax32 = 0xffffffffu;
// The end record counts entries in 16 bits.
constexpr std::uint32_t kMaxEntries = 0xffff;

struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Packs local civil time into the two 16-bit DOS fields, clamping the year to the range the 7-bit
// year field (year minus 1980) can hold. Seconds are stored halved, so 10:30:45 becomes
// (10<<11)|(30<<5)|22 = 21462 and reads back as 10:30:44.
DosStamp ToDosStamp(std::int64_t unixTime) {
    platform::CivilTime t = platform::ToLocalCivilTime(unixTime);
    if (t.year < 1980) {
        t = platform::CivilTime{1980, 1, 1, 0, 0, 0};
    } else if (t.year > 2107) {
        t = platform::CivilTime{2107, 12, 31, 23, 59, 58};
    }
    DosStamp stamp;
    stamp.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    stamp.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
    return stamp;
}

// Unix seconds for the "UT" block, with the calendar date kept inside what
// 32 bits of seconds can say.
std::uint32_t ToStampSeconds(std::int64_t unixTime) {
    // Only the year, month and day are clamped and the time of day is kept, so the result stays
    // between zero and the signed 32-bit limit.
    platform::CivilTime t = platform::ToLocalCivilTime(unixTime);
    if (t.year < 1970) {
        t.year = 1970;
        t.month = 1;
        t.day = 1;
    } else if (t.year > 2037) {
        t.year = 2037;
        t.month = 12;
        t.day = 31;
    }
    return static_cast<std::uint32_t>(platform::FromLocalCivilTime(t));
}

// The temporary name sits in the target's own folder, so the final rename stays within that
// folder.
std::string TempNameFor(const std::string& path, int attempt) {
    return platform::ParentFolderOf(path) +
           zipformat::TempName(zipformat::kWriterTempPrefix, attempt);
}

}  // namespace

ZipStatus ZipWriter::Create(const std::string& path, std::unique_ptr<ZipWriter>& out) {
    if (path.empty()) {
        return ZipStatus::BadArguments;
    }
    if (platform::IsFolder(path) || (platform::PathExists(path) && platform::IsReadOnly(path))) {
        return ZipStatus::CannotOpenFile;
    }
    std::unique_ptr<ZipWriter> writer(new ZipWriter());
    writer->m_path = path;
    // An existing path that is not a regular file.
    if (platform::PathExists(path) && !platform::FileExists(path)) {
        // A pipe or a device: written in place, with data descriptors.
        auto file = platform::File::Open(path, platform::File::Mode::WriteStream);
        if (!file) {
            return ZipStatus::CannotOpenFile;
        }
        writer->m_file = std::move(*file);
        const auto info = writer->m_file.Stat();
        // Seekable only when Stat reports a regular file and Tell works; otherwise Add writes data
        // descriptors instead of rewriting headers.
        writer->m_seekable = info && info->isRegular && writer->m_file.Tell().has_value();
    } else {
        // CreateNew fails on a name already taken, so the next attempt number is tried. A failure
        // while the name is free and is not a link means the folder refuses new files, and the
        // loop stops at once.
        for (int attempt = 0; attempt < 1000 && !writer->m_file.IsOpen(); ++attempt) {
            writer->m_tempPath = TempNameFor(path, attempt);
            if (auto file =
                    platform::File::Open(writer->m_tempPath, platform::File::Mode::CreateNew)) {
                writer->m_file = std::move(*file);
            } else if (!platform::PathExists(writer->m_tempPath) &&
                       !platform::IsLink(writer->m_tempPath)) {
                break;
            }
        }
        if (!writer->m_file.IsOpen()) {
            return ZipStatus::CannotOpenFile;
        }
        // The new temporary file lets Add rewrite each local header in place.
        writer->m_seekable = true;
    }
    out = std::move(writer);
    return ZipStatus::Ok;
}

// Closing without the central directory leaves an incomplete archive. Deleting the temporary file
// keeps it from ever reaching the target name.
ZipWriter::~ZipWriter() {
    // Never closed: no central directory, and nothing takes the name.
    if (!m_closed) {
        m_file.Close();
        if (!m_tempPath.empty()) {
            platform::DeleteFileAt(m_tempPath);
        }
    }
}

// Every archive byte goes through here, except header rewrites, so m_offset stays equal to the
// file length.
bool ZipWriter::WriteOut(const void* data, std::size_t size) {
    if (!m_file.Write(data, size)) {
        return false;
    }
    m_offset += size;
    return true;
}

// When the cut fails, m_failed makes every later Add return PreviousError.
void ZipWriter::DropPartialEntry(std::uint64_t entryStart) {
    // On a disk file the broken entry is cut off and the archive stays whole;
    // a stream cannot take bytes back.
    if (m_seekable && m_file.Truncate(entryStart) && m_file.Seek(entryStart)) {
        m_offset = entryStart;
    } else {
        m_failed = true;
    }
}

// Reads the source in kChunkSize chunks, keeps a CRC over the uncompressed bytes and returns the
// compressed and uncompressed byte counts.
ZipStatus ZipWriter::WriteEntryData(platform::File& source, std::uint16_t method,
                                    std::uint32_t& crc, std::uint64_t& compressed,
                                    std::uint64_t& uncompressed) {
    std::vector<unsigned char> input(kChunkSize);
    std::vector<unsigned char> output(kChunkSize);
    uLong sum = crc32(0L, Z_NULL, 0);
    compressed = 0;
    uncompressed = 0;
    if (method == kMethodStored) {
        for (;;) {
            const auto n = source.Read(input.data(), input.size());
            if (n < 0) {
                return ZipStatus::WriteError;
            }
            if (n == 0) {
                break;
            }
            const auto size = static_cast<std::size_t>(n);
            sum = crc32(sum, input.data(), static_cast<uInt>(size));
            if (!WriteOut(input.data(), size)) {
                return ZipStatus::WriteError;
            }
            uncompressed += size;
        }
        compressed = uncompressed;
        crc = static_cast<std::uint32_t>(sum);
        return ZipStatus::Ok;
    }

    // Negative window bits give raw deflate data with no zlib header or trailer, which is what a
    // zip entry holds.
    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return ZipStatus::WriteError;
    }
    ZipStatus status = ZipStatus::Ok;
    bool finished = false;
    while (!finished && status == ZipStatus::Ok) {
        const auto n = source.Read(input.data(), input.size());
        if (n < 0) {
            status = ZipStatus::WriteError;
            break;
        }
        const auto size = static_cast<std::size_t>(n);
        sum = crc32(sum, input.data(), static_cast<uInt>(size));
        uncompressed += size;
        // A zero-byte read marks the end of input, and Z_FINISH then drains what deflate still
        // holds. An empty source reaches this on the first read and yields an empty deflate
        // stream.
        const int flush = size == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(size);
        // A full output buffer means deflate may have more to give, so it is called again with the
        // same input.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int rc = deflate(&stream, flush);
            if (rc == Z_STREAM_ERROR) {
                status = ZipStatus::WriteError;
                break;
            }
            const std::size_t got = output.size() - stream.avail_out;
            if (got > 0 && !WriteOut(output.data(), got)) {
                status = ZipStatus::WriteError;
                break;
            }
            compressed += got;
            if (rc == Z_STREAM_END) {
                finished = true;
            }
        } while (stream.avail_out == 0 && !finished);
    }
    // Runs on every path after a successful init, including errors, to free zlib's state.
    deflateEnd(&stream);
    crc = static_cast<std::uint32_t>(sum);
    return status;
}

ZipStatus ZipWriter::Add(const std::string& archiveName, const std::string& sourcePath) {
    if (m_failed) {
        return ZipStatus::PreviousError;
    }
    if (m_ended) {
        return ZipStatus::AlreadyEnded;
    }
    // Backslash separators become "/", but a GBK name can hold a backslash
    // byte as the second half of a character (籠 is BB 5C): that one stays.
    std::string name = archiveName;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // A byte from 0x81 to 0xFE that has a byte after it starts a two-byte character, so its
        // second byte is skipped unchanged. "a\b" becomes "a/b".
        if (byte >= 0x81 && byte <= 0xfe && i + 1 < name.size()) {
            ++i;
        } else if (name[i] == '\\') {
            name[i] = '/';
        }
    }
    // The name length must fit the 16-bit name field, and the entry count must fit the end record.
    if (name.empty() || name.size() > 0xffff || m_entries >= kMaxEntries) {
        return ZipStatus::BadArguments;
    }
    const std::uint16_t method = HasStoredSuffix(name) ? kMethodStored : kMethodDeflated;

    auto source = platform::File::Open(sourcePath, platform::File::Mode::Read);
    if (!source) {
        return ZipStatus::CannotOpenFile;
    }
    const auto info = source->Stat();
    if (!info) {
        return ZipStatus::CannotOpenFile;
    }
    if (info->size > kMax32) {
        return ZipStatus::BadArguments;
    }
    std::uint32_t external = 0x80000000u | 0x01000000u;
    if (info->readOnly) {
        external |= kZipAttrReadOnly;
    } else {
        external |= 0x00800000u;
    }
    const DosStamp dos = ToDosStamp(info->modTime);
    const std::uint32_t modSeconds = ToStampSeconds(info->modTime);
    const std::uint32_t accessSeconds = ToStampSeconds(info->accessTime);
    const std::uint32_t createSeconds = ToStampSeconds(info->changeTime);

    // The central record stores this offset in 32 bits.
    const std::uint64_t entryStart = m_offset;
    if (entryStart > kMax32) {
        return ZipStatus::WriteError;
    }
    // The extra field is 17 bytes: tag 2, length 2, then 13 bytes of data (a flags byte and three
    // 4-byte times). A header is always 30 + name + 17 bytes long.
    auto localHeader = [&](std::uint16_t flags, std::uint32_t crc, std::uint32_t compressed,
                           std::uint32_t uncompressed) {
        std::string h;
        h.reserve(kLocalHeaderSize + name.size() + 17);
        Put32(h, kLocalSignature);
        Put16(h, kVersionNeeded);
        Put16(h, flags);
        Put16(h, method);
        Put16(h, dos.time);
        Put16(h, dos.date);
        Put32(h, crc);
        Put32(h, compressed);
        Put32(h, uncompressed);
        Put16(h, static_cast<std::uint32_t>(name.size()));
        Put16(h, 17);
        h += name;
        Put16(h, kExtendedTimestampTag);
        Put16(h, 13);
        h.push_back(7);
        Put32(h, modSeconds);
        Put32(h, accessSeconds);
        Put32(h, createSeconds);
        return h;
    };
    const auto knownSize = static_cast<std::uint32_t>(info->size);
    // The first header carries a zero CRC and the sizes Stat reported. Deflated data has no known
    // compressed size yet, so that field is 0.
    const std::string first =
        localHeader(kFlagDataDescriptor, 0, method == kMethodStored ? knownSize : 0, knownSize);
    if (!WriteOut(first.data(), first.size())) {
        DropPartialEntry(entryStart);
        return ZipStatus::WriteError;
    }

    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    ZipStatus status = WriteEntryData(*source, method, crc, compressed, uncompressed);
    // The byte counts come from what was actually read, which can differ from Stat's size, so they
    // are checked again.
    if (status == ZipStatus::Ok && (compressed > kMax32 || uncompressed > kMax32)) {
        status = ZipStatus::WriteError;
    }
    if (status != ZipStatus::Ok) {
        DropPartialEntry(entryStart);
        return status;
    }

    std::uint16_t flags = 0;
    // The rewritten header has the same length as the first, so it overwrites exactly that header
    // and none of the data. It bypasses WriteOut, so m_offset is unchanged and the file seeks back
    // to the end.
    if (m_seekable) {
        const std::string final = localHeader(0, crc, static_cast<std::uint32_t>(compressed),
                                              static_cast<std::uint32_t>(uncompressed));
        const std::uint64_t end = m_offset;
        if (!m_file.Seek(entryStart) || !m_file.Write(final.data(), final.size()) ||
            !m_file.Seek(end)) {
            DropPartialEntry(entryStart);
            return ZipStatus::WriteError;
        }
    } else {
        // A stream cannot be rewound, so a 16-byte descriptor with a signature follows the data.
        // The central record's flags match it.
        flags = kFlagDataDescriptor;
        std::string descriptor;
        Put32(descriptor, kDescriptorSignature);
        Put32(descriptor, crc);
        Put32(descriptor, static_cast<std::uint32_t>(compressed));
        Put32(descriptor, static_cast<std::uint32_t>(uncompressed));
        if (!WriteOut(descriptor.data(), descriptor.size())) {
            DropPartialEntry(entryStart);
            return ZipStatus::WriteError;
        }
    }

    // The central record is kept in memory and reaches the file only in Close. Its extra field is
    // 9 bytes: tag, length 5, the flags byte and the modification time.
    std::string& c = m_central;
    Put32(c, kCentralSignature);
    Put16(c, kVersionMadeBy);
    Put16(c, kVersionNeeded);
    Put16(c, flags);
    Put16(c, method);
    Put16(c, dos.time);
    Put16(c, dos.date);
    Put32(c, crc);
    Put32(c, static_cast<std::uint32_t>(compressed));
    Put32(c, static_cast<std::uint32_t>(uncompressed));
    Put16(c, static_cast<std::uint32_t>(name.size()));
    Put16(c, 9);
    Put16(c, 0);  // comment
    Put16(c, 0);  // disk number start
    Put16(c, 0);  // internal attributes
    Put32(c, external);
    Put32(c, static_cast<std::uint32_t>(entryStart));
    c += name;
    Put16(c, kExtendedTimestampTag);
    Put16(c, 5);
    c.push_back(7);
    Put32(c, modSeconds);
    ++m_entries;
    return ZipStatus::Ok;
}

ZipStatus ZipWriter::Close() {
    ZipStatus status = ZipStatus::Ok;
    if (!m_ended) {
        m_ended = true;
        // Entries end where the directory begins, so the directory offset is the current byte
        // count.
        const std::uint64_t directoryOffset = m_offset;
        std::string end;
        Put32(end, kEndSignature);
        Put16(end, 0);
        Put16(end, 0);
        Put16(end, m_entries);
        Put16(end, m_entries);
        Put32(end, static_cast<std::uint32_t>(m_central.size()));
        Put32(end, static_cast<std::uint32_t>(directoryOffset));
        Put16(end, 0);
        // Sizes are checked before anything is written. After a failure the file is still closed
        // and the temporary file is deleted.
        if (directoryOffset > kMax32 || m_central.size() > kMax32 ||
            !WriteOut(m_central.data(), m_central.size()) || !WriteOut(end.data(), end.size())) {
            status = ZipStatus::WriteError;
        }
    }
    if (!m_file.Close() && status == ZipStatus::Ok) {
        status = ZipStatus::WriteError;
    }
    m_closed = true;
    // A rename happens only on full success, so a failed archive is deleted and the existing
    // target stays as it was. A stream written in place has no temporary file to remove.
    if (!m_tempPath.empty()) {
        if (status == ZipStatus::Ok && !platform::RenameOver(m_tempPath, m_path)) {
            status = ZipStatus::WriteError;
        }
        if (status != ZipStatus::Ok) {
            platform::DeleteFileAt(m_tempPath);
        }
    }
    return status;
}

}  // namespace kaldra
