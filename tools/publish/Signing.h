#pragma once
// Ed25519 signing of what the client will run (update.exe, the scanner
// package). The private key stays with the publisher in a key file (hex, owner
// read/write only); the client's installation settings hold the public key.

#include <optional>
#include <string>
#include <string_view>

namespace kaldra::publish {

struct SigningKey {
    std::string secretKey;  // libsodium's 64-byte form (seed + public key)
    std::string publicKey;  // 32 bytes
    bool created = false;   // made by this run
};

// Reads the key file, or creates it (and FILE.pub beside it) when missing.
std::optional<SigningKey> LoadOrCreateSigningKey(const std::string& keyFile, std::string& error);

// The 64-byte detached signature of data.
std::string SignDetached(const SigningKey& key, std::string_view data);
bool VerifyDetached(std::string_view publicKey, std::string_view data, std::string_view signature);

std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace kaldra::publish
