// The digest on libsodium, for the Windows build, which has no OpenSSL: the
// same bytes in, the same hex out, in portable code.
#include <sodium.h>

#include <array>
#include <cstdlib>

#include "support/Hex.h"
#include "support/Sha256.h"

namespace kaldra {

struct Sha256Stream::State {
    crypto_hash_sha256_state context{};
};

namespace {

// These fail only on misuse; no digest can be trusted then, and a wrong
// "match" must never come out.
void Require(int ok) {
    if (ok != 0) {
        std::abort();
    }
}

}  // namespace

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>()) {
    Restart();
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::Restart() {
    Require(crypto_hash_sha256_init(&m_state->context));
    m_size = 0;
}

void Sha256Stream::Add(const void* data, std::size_t size) {
    Require(crypto_hash_sha256_update(&m_state->context, static_cast<const unsigned char*>(data),
                                      size));
    m_size += size;
}

std::string Sha256Stream::Hex() const {
    // Finishing ends a state: a copy finishes, the stream goes on.
    State copy = *m_state;
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    Require(crypto_hash_sha256_final(&copy.context, digest.data()));
    return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace kaldra
