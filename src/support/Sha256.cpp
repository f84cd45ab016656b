/*
 * Hashes strings and files with Sha256Stream, reading files through a buffer no larger than the
 * file plus one byte and never over kMaxPiece (256 KiB). Sha256AddFilePrefix adds exactly `size`
 * bytes of a file to a caller's stream, while Sha256File reads until the file reports its end and
 * returns the count and digest from the same pass.
 */
#include "support/Sha256.h"

#include <algorithm>
#include <vector>

#include "platform/File.h"

namespace kaldra {
namespace {

// Large enough that the system calls cost nothing beside the hashing.
constexpr std::uint64_t kMaxPiece = 1 << 18;

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    Sha256Stream stream;
    stream.Add(bytes.data(), bytes.size());
    return stream.Hex();
}

bool Sha256AddFilePrefix(Sha256Stream& stream, const std::string& path, std::uint64_t size) {
    auto file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) {
        return false;
    }
    // No larger than the file: a thousand small files must not each pay for
    // clearing a big buffer.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(size + 1, kMaxPiece)));
    std::uint64_t left = size;
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const std::int64_t got = file->Read(buffer.data(), want);
        // Zero means the file ended before `size` bytes; the stream keeps whatever was already
        // added.
        if (got <= 0) {
            return false;
        }
        stream.Add(buffer.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<FileDigest> Sha256File(const std::string& path) {
    auto file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    Sha256Stream stream;
    // The size only sizes the buffer; an unknown size gives a one-byte buffer, which is slow but
    // still reads everything.
    const std::uint64_t size = file->Size().value_or(0);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(size + 1, kMaxPiece)));
    for (;;) {
        // A 100-byte file gets a 101-byte buffer: the first read returns 100 and the second
        // returns 0. The loop ends on 0, not at `size`, so the size returned is the count actually
        // hashed.
        const std::int64_t got = file->Read(buffer.data(), buffer.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        stream.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    return FileDigest{stream.Size(), stream.Hex()};
}

}  // namespace kaldra
