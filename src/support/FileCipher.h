#pragma once
// The file cipher of the server's plugin lists: Blowfish ECB over 1,000-byte
// chunks. A source of n bytes enciphers to (n / 1000 + 1) * 1000 bytes, the
// plaintext padded with zeros (a source that fills its last chunk, the empty
// one included, gets one more chunk of enciphered zeros). Deciphering writes
// as many bytes as it reads, so the padding comes back as trailing zeros.

#include <string>
#include <string_view>

#include "support/Result.h"

namespace kaldra {

// The target appears only when the whole file was written (through a
// temporary file beside it); on failure an existing target is left as it
// was, and the error is a short reason. The key is the text's bytes; an empty
// key fails.
Status EncryptFile(const std::string& src, const std::string& dst, std::string_view key);
Status DecryptFile(const std::string& src, const std::string& dst, std::string_view key);

}  // namespace kaldra
