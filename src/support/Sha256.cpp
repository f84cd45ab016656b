#include "support/Sha256.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/File.h"
#include "support/Hex.h"

namespace kaldra {
namespace {

std::string DigestHex(crypto_hash_sha256_state& state) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
    return DigestHex(state);
}

std::optional<FileDigest> Sha256File(const std::string& path) {
    auto file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) {
        return std::nullopt;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Large enough that the system calls cost nothing beside the hashing,
    // and no larger than the file: a thousand small files must not each pay
    // for clearing a big buffer.
    const std::uint64_t size = file->Size().value_or(0);
    constexpr std::uint64_t kMaxPiece = 1 << 18;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(size + 1, kMaxPiece)));
    FileDigest out;
    for (;;) {
        const std::int64_t got = file->Read(buffer.data(), buffer.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
        out.size += static_cast<std::uint64_t>(got);
    }
    out.sha256 = DigestHex(state);
    return out;
}

}  // namespace kaldra
