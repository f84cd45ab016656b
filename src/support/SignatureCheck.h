#pragma once
// Detached Ed25519 signatures of downloaded code (the updater, the scanner
// package): nothing downloaded is unpacked, loaded or started before its
// signature is checked against the maker's public key from the installation
// settings.

#include <string>
#include <string_view>

namespace kaldra {

// The signature file of a downloaded file sits at the file's address with
// this appended.
inline constexpr std::string_view kSignatureSuffix = ".sig";

enum class SignatureStatus {
    Valid,
    BadKey,        // the public key is not 64 hex digits
    BadSignature,  // not 64 bytes, or 128 hex digits
    Mismatch,      // well formed but not made by this key for these bytes
    Unreadable,    // the file or the signature file cannot be read
};

// A signature is accepted as the 64 raw bytes or as 128 hex digits (blanks
// and line ends around it are ignored).
SignatureStatus VerifyDetachedSignature(std::string_view message, std::string_view signature,
                                        std::string_view publicKeyHex);

SignatureStatus VerifyFileSignature(const std::string& filePath, const std::string& signaturePath,
                                    std::string_view publicKeyHex);

}  // namespace kaldra
