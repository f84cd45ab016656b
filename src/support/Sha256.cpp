#include "support/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/File.h"
#include "support/Hex.h"

namespace kaldra {

struct Sha256Stream::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

namespace {

// The library fails these only when it cannot allocate: no digest can be
// trusted then, and a wrong "match" must never come out.
void Require(int ok) {
    if (ok != 1) {
        std::abort();
    }
}

// Large enough that the system calls cost nothing beside the hashing.
constexpr std::uint64_t kMaxPiece = 1 << 18;

}  // namespace

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>()) {
    if (!m_state->context) {
        std::abort();
    }
    Restart();
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::Restart() {
    Require(EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr));
    m_size = 0;
}

void Sha256Stream::Add(const void* data, std::size_t size) {
    Require(EVP_DigestUpdate(m_state->context.get(), data, size));
    m_size += size;
}

std::string Sha256Stream::Hex() const {
    // Finishing ends a context: a copy finishes, the stream goes on.
    State copy;
    if (!copy.context) {
        std::abort();
    }
    Require(EVP_MD_CTX_copy_ex(copy.context.get(), m_state->context.get()));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    Require(EVP_DigestFinal_ex(copy.context.get(), digest.data(), &length));
    return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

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
    const std::uint64_t size = file->Size().value_or(0);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(size + 1, kMaxPiece)));
    for (;;) {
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
