#pragma once
// SHA-256 of bytes and of files, for the signed manifest's checks. Files are
// read in pieces, so a 256 MiB archive costs one pass and a small buffer.
// OpenSSL's digest where the system has it: it uses the CPU's SHA
// instructions where there are some, several times the speed of portable
// code on a large download. The Windows build has libsodium's instead
// (Sha256Stream_*.cpp, picked by the build).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

// A file's size and digest, read in one pass.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

// A digest fed piece by piece, for bytes that pass by once (a download's
// body as it is written).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // Back to no bytes.
    void Restart();
    void Add(const void* data, std::size_t size);
    // The bytes added so far.
    std::uint64_t Size() const { return m_size; }
    // The digest of the bytes so far; the stream stays usable.
    std::string Hex() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::uint64_t m_size = 0;
};

// 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// nullopt when the file cannot be opened or read to its end.
std::optional<FileDigest> Sha256File(const std::string& path);

// Adds the first `size` bytes of a file to stream; false when the file has
// fewer or cannot be read.
bool Sha256AddFilePrefix(Sha256Stream& stream, const std::string& path, std::uint64_t size);

}  // namespace kaldra
