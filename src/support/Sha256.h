#pragma once
// SHA-256 of bytes and of files, for the signed manifest's checks. Files are
// read in pieces, so a 256 MiB archive costs one pass and a small buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

// 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// A file's size and digest, read in one pass.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

// nullopt when the file cannot be opened or read to its end.
std::optional<FileDigest> Sha256File(const std::string& path);

}  // namespace kaldra
