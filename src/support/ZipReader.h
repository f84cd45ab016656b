#pragma once
// The reading half of the zip adapter: one open archive, its central
// directory and the entry last described.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"
#include "support/ZipArchive.h"

namespace kaldra {

class ZipReader {
public:
    // Opens and checks the end record; Ok and a reader, or the failure.
    static ZipStatus Open(const std::string& path, const std::string& rootFolder,
                          std::unique_ptr<ZipReader>& out);

    std::int32_t Count() const { return static_cast<std::int32_t>(m_count); }
    // The sum of the uncompressed sizes the entries declare.
    std::uint64_t DeclaredBytes() const { return m_declaredBytes; }
    ZipStatus Describe(std::int32_t index, ZipEntryInfo& info);
    ZipStatus Extract(std::int32_t index, const std::string& targetPath);

    // The stored name of an entry as a relative local path (UTF-8, '/'),
    // or nullopt when it cannot name a file under the root folder.
    static std::optional<std::string> LocalNameOf(const ZipEntryInfo& info);

private:
    struct Record {
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t externalAttributes = 0;
        std::uint64_t dataOffset = 0;  // first byte of the entry's data in the file
    };

    ZipReader() = default;
    // Walks the whole central directory once: refuses zip64 entries and
    // entries that overlap, and adds up the declared sizes.
    ZipStatus CheckLayout();
    ZipStatus PositionOn(std::int32_t index);
    ZipStatus DescribeCurrent(ZipEntryInfo& info, Record& record);
    ZipStatus CopyData(const Record& record, platform::File& out);

    platform::File m_file;
    std::string m_root;  // ends with the separator
    std::uint32_t m_count = 0;
    std::uint64_t m_leadingBytes = 0;
    std::uint64_t m_directoryStart = 0;
    std::string m_directory;  // the whole central directory
    std::uint64_t m_declaredBytes = 0;

    // Cursor: the entry whose central record starts at m_cursorOffset.
    std::int32_t m_cursorIndex = 0;
    std::size_t m_cursorOffset = 0;

    std::int32_t m_cachedIndex = -1;
    ZipEntryInfo m_cachedInfo;
    Record m_cachedRecord;
};

}  // namespace kaldra
