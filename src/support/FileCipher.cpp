#include "support/FileCipher.h"

#include <array>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/BlowfishCipher.h"

namespace kaldra {
namespace {

constexpr std::size_t kChunk = 1000;

// Fills as much of the buffer as the file still holds; -1 on a read error.
std::int64_t ReadChunk(platform::File& file, unsigned char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = file.Read(buffer + got, size - got);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

struct Texts {
    std::string_view openSource;
    std::string_view openTarget;
    std::string_view read;
    std::string_view write;
};

constexpr Texts kEncryptTexts{"Error opening source plaintext file!",
                              "Error opening destination ciphertext file!",
                              "Error reading plaintext!", "Error writing ciphertext."};
constexpr Texts kDecryptTexts{"Error opening ciphertext file!", "Error opening plaintext file!",
                              "Error reading ciphertext!", "Error writing plaintext!"};

// Both directions share the loop: fill a zeroed chunk, run the cipher over
// all of it, write either the whole chunk (enciphering pads with zeros) or
// what was read (deciphering keeps the length), and stop after the round
// that met the end of the source.
Status Transform(const std::string& src, const std::string& dst, std::string_view key,
                 bool encrypt) {
    const Texts& texts = encrypt ? kEncryptTexts : kDecryptTexts;
    auto cipher = BlowfishCipher::Create(key);
    if (!cipher) {
        return Fail(cipher.error());
    }
    auto in = platform::File::Open(src, platform::File::Mode::Read);
    if (!in) {
        return Fail(std::string(texts.openSource));
    }
    // The target appears only when complete: a failed run leaves an existing
    // one untouched, and the source may even be the target.
    const std::string temp = dst + ".kaldra-tmp";
    auto out = platform::File::Open(temp, platform::File::Mode::Write);
    if (!out) {
        return Fail(std::string(texts.openTarget));
    }
    const auto abandon = [&](std::string_view text) -> Status {
        out->Close();
        platform::DeleteFileAt(temp);
        return Fail(std::string(text));
    };
    std::array<unsigned char, kChunk> buffer;
    for (;;) {
        buffer.fill(0);
        const std::int64_t n = ReadChunk(*in, buffer.data(), buffer.size());
        if (n < 0) {
            return abandon(texts.read);
        }
        // Whole chunks of a multiple of 8 bytes: the cipher never refuses them.
        const Status ciphered =
            encrypt ? cipher->Encrypt(buffer.data(), buffer.size(), CipherMode::ECB)
                    : cipher->Decrypt(buffer.data(), buffer.size(), CipherMode::ECB);
        if (!ciphered) {
            return abandon(ciphered.error());
        }
        const std::size_t length = encrypt ? buffer.size() : static_cast<std::size_t>(n);
        if (!out->Write(buffer.data(), length)) {
            return abandon(texts.write);
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            break;
        }
    }
    in->Close();
    if (!out->Sync() || !out->Close()) {
        return abandon(texts.write);
    }
    if (!platform::RenameOver(temp, dst)) {
        platform::DeleteFileAt(temp);
        return Fail(std::string(texts.openTarget));
    }
    return {};
}

}  // namespace

Status EncryptFile(const std::string& src, const std::string& dst, std::string_view key) {
    return Transform(src, dst, key, true);
}

Status DecryptFile(const std::string& src, const std::string& dst, std::string_view key) {
    return Transform(src, dst, key, false);
}

}  // namespace kaldra
