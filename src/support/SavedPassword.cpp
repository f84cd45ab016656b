#include "support/SavedPassword.h"

#include <algorithm>
#include <array>
#include <vector>

#include "support/Base64.h"
#include "support/BlowfishCipher.h"

namespace kaldra {
namespace {

// Marks the new form. Old values are raw ciphertext; one that starts with
// these bytes and also decodes as a whole padded block sequence is not a
// practical concern (the odds are far below 2^-64).
constexpr std::string_view kTag = "BF1:";

// Old values: a 1,024-byte zero-filled buffer, of which the reader delivered
// at most 1,023 bytes.
constexpr std::size_t kOldBuffer = 1024;

// Blanks the settings reader trims from the ends of a value.
bool IsTrimmedBlank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<std::string> DecodeNewForm(std::string_view stored, BlowfishCipher& cipher) {
    if (stored.substr(0, kTag.size()) != kTag) {
        return std::nullopt;
    }
    auto bytes = Base64Decode(stored.substr(kTag.size()));
    if (!bytes || bytes->empty() || bytes->size() % 8 != 0) {
        return std::nullopt;
    }
    if (!cipher.Decrypt(reinterpret_cast<unsigned char*>(bytes->data()), bytes->size())) {
        return std::nullopt;
    }
    // The password, its terminator, then zeros to the end of its last block.
    const std::size_t end = bytes->find('\0');
    if (end == std::string::npos || bytes->size() - end > 8 ||
        std::any_of(bytes->begin() + static_cast<std::ptrdiff_t>(end), bytes->end(),
                    [](char c) { return c != '\0'; })) {
        return std::nullopt;
    }
    bytes->resize(end);
    return bytes;
}

std::string DecodeOldForm(std::string_view stored, BlowfishCipher& cipher) {
    stored = stored.substr(0, kOldBuffer - 1);
    std::vector<unsigned char> buffer(kOldBuffer, 0);
    std::copy(stored.begin(), stored.end(), buffer.begin());
    if (!cipher.Decrypt(buffer.data(), buffer.size())) {
        return {};
    }
    const auto plainEnd = std::find(buffer.begin(), buffer.end(), 0);
    const std::string asOlderBuildsRead(buffer.begin(), plainEnd);

    // A password whose length is a multiple of 8 puts its terminator in a
    // block of zeros. That block enciphers to a fixed value, and the old
    // value was cut at its first zero byte, so the stored value ends with a
    // prefix of it (less any blanks the reader trimmed). Where it does, the
    // whole blocks before it are the whole password.
    std::array<unsigned char, 8> zeroBlock{};
    if (!cipher.Encrypt(zeroBlock.data(), zeroBlock.size())) {
        return asOlderBuildsRead;
    }
    const std::size_t cut = static_cast<std::size_t>(
        std::find(zeroBlock.begin(), zeroBlock.end(), 0) - zeroBlock.begin());
    const std::size_t n = stored.size();
    for (std::size_t blocks = n / 8; blocks * 8 + cut >= n; --blocks) {
        const std::size_t tail = n - blocks * 8;
        const bool tailMatches =
            std::equal(
                stored.begin() + static_cast<std::ptrdiff_t>(blocks * 8), stored.end(),
                zeroBlock.begin(),
                [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }) &&
            std::all_of(zeroBlock.begin() + static_cast<std::ptrdiff_t>(tail),
                        zeroBlock.begin() + static_cast<std::ptrdiff_t>(cut),
                        [](unsigned char c) { return IsTrimmedBlank(static_cast<char>(c)); });
        const bool noTerminatorBefore =
            std::find(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(blocks * 8),
                      0) == buffer.begin() + static_cast<std::ptrdiff_t>(blocks * 8);
        if (tailMatches && noTerminatorBefore) {
            return std::string(buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(blocks * 8));
        }
        if (blocks == 0) {
            break;
        }
    }
    return asOlderBuildsRead;
}

}  // namespace

std::string EncodeSavedPassword(std::string_view password, std::string_view key) {
    if (key.empty() || password.size() > kMaxSavedPasswordLength ||
        password.find('\0') != std::string_view::npos) {
        return {};
    }
    // The password with its terminator, zero-filled to whole blocks: the
    // blocks older builds enciphered before cutting their value short.
    std::string blocks(password);
    blocks.resize((password.size() / 8 + 1) * 8, '\0');
    auto cipher = BlowfishCipher::Create(key);
    if (!cipher ||
        !cipher->Encrypt(reinterpret_cast<unsigned char*>(blocks.data()), blocks.size())) {
        return {};
    }
    return std::string(kTag) + Base64Encode(blocks);
}

std::string DecodeSavedPassword(std::string_view stored, std::string_view key) {
    if (key.empty() || stored.empty()) {
        return {};
    }
    auto cipher = BlowfishCipher::Create(key);
    if (!cipher) {
        return {};
    }
    if (auto password = DecodeNewForm(stored, *cipher)) {
        return *password;
    }
    return DecodeOldForm(stored, *cipher);
}

}  // namespace kaldra
