/*
 * Loads or creates the publisher's Ed25519 key pair with libsodium, then signs and verifies
 * detached signatures with it. LoadOrCreateSigningKey starts libsodium and yields the SigningKey
 * that SignDetached takes, so it has to run first. A new key goes into the key file as hex with
 * owner-only access, and its public half goes into FILE.pub beside it.
 */
#include "publish/Signing.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "support/Hex.h"

namespace kaldra::publish {

std::string ToHex(std::string_view bytes) {
    return HexLower(bytes);
}

std::optional<std::string> FromHex(std::string_view hex) {
    return HexToBytes(hex);
}

std::optional<SigningKey> LoadOrCreateSigningKey(const std::string& keyFile, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return std::nullopt;
    }
    SigningKey key;
    if (platform::FileExists(keyFile)) {
        const auto text = platform::ReadWholeFile(keyFile);
        std::string hex = text.value_or("");
        // Trailing newlines, carriage returns and blanks are dropped, so the line break written
        // after the hex below does not spoil the decode.
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) {
            hex.pop_back();
        }
        const auto secret = FromHex(hex);
        // Only libsodium's 64-byte secret form passes; a 32-byte seed or a public key in the file
        // is refused rather than used.
        if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
            error = "the key file " + keyFile + " does not hold an Ed25519 secret key";
            return std::nullopt;
        }
        key.secretKey = *secret;
        key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        // The public key is not kept in the key file; each load derives it from the secret key.
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                                     reinterpret_cast<const unsigned char*>(secret->data()));
        return key;
    }
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey.data()));
    // Set only on this path, so the caller can tell a key made by this run from one read back from
    // the file.
    key.created = true;
    const std::string folder = platform::ParentFolderOf(keyFile);
    if (!folder.empty()) {
        platform::CreateFolders(folder);
    }
    // Owner-only before the secret goes in; the rename keeps the mode.
    const std::string temp = keyFile + ".new";
    std::error_code ec;
    bool written = false;
    {
        std::ofstream create(temp, std::ios::binary | std::ios::trunc);
        // The mode is replaced on the still-empty file before any secret byte goes in; a failure
        // here leaves written false.
        std::filesystem::permissions(
            temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
        if (create && !ec) {
            create << ToHex(key.secretKey) << "\n";
            create.flush();
            written = static_cast<bool>(create);
        }
    }
    // A failed write or rename deletes the temporary file, so no half-written key is left under
    // the temporary name.
    if (!written || !platform::RenameOver(temp, keyFile)) {
        platform::DeleteFileAt(temp);
        error = "cannot write the key file " + keyFile;
        return std::nullopt;
    }
    platform::WriteFileAtomically(keyFile + ".pub", ToHex(key.publicKey) + "\n");
    return key;
}

std::string SignDetached(const SigningKey& key, std::string_view data) {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         reinterpret_cast<const unsigned char*>(key.secretKey.data()));
    return signature;
}

bool VerifyDetached(std::string_view publicKey, std::string_view data, std::string_view signature) {
    // Wrong-sized inputs are refused here instead of being handed to libsodium, which reads fixed
    // lengths through these pointers.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
               reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace kaldra::publish
