/*
 * Checks a libsodium detached signature against a hex public key. Each check reports one outcome:
 * BadKey, BadSignature, Mismatch, Valid, or Unreadable for the file form. A failing sodium_init
 * reports Mismatch, so nothing passes unchecked.
 */
#include "support/SignatureCheck.h"

#include <sodium.h>

#include <array>
#include <optional>

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

template <std::size_t N>
std::optional<std::array<unsigned char, N>> DecodeHex(std::string_view hex) {
    // Only an exact length passes: a 32-byte key needs exactly 64 digits.
    if (hex.size() != 2 * N) {
        return std::nullopt;
    }
    std::array<unsigned char, N> out{};
    std::size_t written = 0;
    const char* end = nullptr;
    // With no characters to ignore, a separator stops decoding, and `end` short of the input
    // rejects it.
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &written, &end) !=
            0 ||
        written != N || end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    // "\t ab \n" yields "ab", while all blanks yield an empty view.
    return text.substr(first, last - first + 1);
}

}  // namespace

SignatureStatus VerifyDetachedSignature(std::string_view message, std::string_view signature,
                                        std::string_view publicKeyHex) {
    if (sodium_init() < 0) {
        return SignatureStatus::Mismatch;
    }
    const auto key = DecodeHex<crypto_sign_PUBLICKEYBYTES>(TrimBlanks(publicKeyHex));
    if (!key) {
        return SignatureStatus::BadKey;
    }
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    // A raw signature must be exactly crypto_sign_BYTES long. Its hex form is twice that, so the
    // two forms never overlap.
    if (signature.size() == crypto_sign_BYTES) {
        std::copy(signature.begin(), signature.end(), sig.begin());
    } else if (const auto hex = DecodeHex<crypto_sign_BYTES>(TrimBlanks(signature))) {
        sig = *hex;
    } else {
        return SignatureStatus::BadSignature;
    }
    const int rc = crypto_sign_verify_detached(
        sig.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
        key->data());
    return rc == 0 ? SignatureStatus::Valid : SignatureStatus::Mismatch;
}

SignatureStatus VerifyFileSignature(const std::string& filePath, const std::string& signaturePath,
                                    std::string_view publicKeyHex) {
    // Both files are read whole, and either one failing to read gives Unreadable.
    const auto signature = platform::ReadWholeFile(signaturePath);
    if (!signature) {
        return SignatureStatus::Unreadable;
    }
    const auto content = platform::ReadWholeFile(filePath);
    if (!content) {
        return SignatureStatus::Unreadable;
    }
    return VerifyDetachedSignature(*content, *signature, publicKeyHex);
}

}  // namespace kaldra
