// The digest on OpenSSL, where the system has it: it uses the CPU's SHA
// instructions where there are some.
#include <openssl/evp.h>

#include <array>
#include <cstdlib>

#include "support/Hex.h"
#include "support/Sha256.h"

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

}  // namespace kaldra
