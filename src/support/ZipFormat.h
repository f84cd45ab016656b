#pragma once
// Byte layout helpers of the PKZIP format shared by the reader and the
// writer: little-endian fields, signatures, record sizes and time fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra::zipformat {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;    // "PK\3\4"
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;  // "PK\1\2"
inline constexpr std::uint32_t kEndSignature = 0x06054b50;      // "PK\5\6"
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;  // "PK\6\7"
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint16_t kZip64ExtraTag = 0x0001;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;

inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint16_t kExtendedTimestampTag = 0x5455;  // "UT"

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// Data moves in pieces of this size on both sides.
inline constexpr std::size_t kChunkSize = 16384;

// Temporary files beside what the reader unpacks (".~kz<n>.tmp") and what
// the writer writes (".~kzw<n>.tmp"), renamed over their target when done. A
// kill in between can leave one behind.
inline constexpr std::string_view kReaderTempPrefix = ".~kz";
inline constexpr std::string_view kWriterTempPrefix = ".~kzw";
inline constexpr std::string_view kTempSuffix = ".tmp";

inline std::string TempName(std::string_view prefix, int attempt) {
    return std::string(prefix) + std::to_string(attempt) + std::string(kTempSuffix);
}

// True for a name the reader or the writer gives its temporary file.
inline bool IsTemporaryName(std::string_view name) {
    for (const std::string_view prefix : {kWriterTempPrefix, kReaderTempPrefix}) {
        if (name.size() > prefix.size() + kTempSuffix.size() &&
            name.substr(0, prefix.size()) == prefix &&
            name.substr(name.size() - kTempSuffix.size()) == kTempSuffix) {
            const std::string_view number =
                name.substr(prefix.size(), name.size() - prefix.size() - kTempSuffix.size());
            return number.find_first_not_of("0123456789") == std::string_view::npos;
        }
    }
    return false;
}

inline std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

inline void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// Windows file times count 100 ns ticks from 1601-01-01 UTC.
inline constexpr std::int64_t kFileTimeUnixEpoch = 11644473600LL;

inline std::uint64_t UnixToFileTime(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>(unixSeconds + kFileTimeUnixEpoch) * 10000000ULL;
}

inline std::int64_t FileTimeToUnix(std::uint64_t fileTime) {
    return static_cast<std::int64_t>(fileTime / 10000000ULL) - kFileTimeUnixEpoch;
}

}  // namespace kaldra::zipformat
