#pragma once
// The writing half of the zip adapter: one archive being created.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"
#include "support/ZipArchive.h"

namespace kaldra {

class ZipWriter {
public:
    static ZipStatus Create(const std::string& path, std::unique_ptr<ZipWriter>& out);
    ~ZipWriter();

    ZipStatus Add(const std::string& archiveName, const std::string& sourcePath);
    // Writes the central directory and the end record unless already done,
    // closes the file and puts it in place.
    ZipStatus Close();

private:
    ZipWriter() = default;
    ZipStatus WriteEntryData(platform::File& source, std::uint16_t method, std::uint32_t& crc,
                             std::uint64_t& compressed, std::uint64_t& uncompressed);
    bool WriteOut(const void* data, std::size_t size);
    void DropPartialEntry(std::uint64_t entryStart);

    platform::File m_file;
    std::string m_path;
    // A regular file is written beside its name and renamed into place when
    // it is complete, so a failed archive never replaces a good one.
    std::string m_tempPath;
    bool m_seekable = false;
    std::uint64_t m_offset = 0;
    bool m_failed = false;
    bool m_ended = false;
    bool m_closed = false;
    std::uint32_t m_entries = 0;
    std::string m_central;
};

}  // namespace kaldra
