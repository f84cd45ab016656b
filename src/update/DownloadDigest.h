#pragma once
// The SHA-256 of a download, taken from the bytes as the engine writes them,
// so a signed archive is not read back from disk to be checked. A resume
// that continues what this digest already saw goes on; any other start (a
// partial file left by an earlier run, or one that starts over) hashes what
// the file holds first.

#include <cstdint>
#include <optional>
#include <string>

#include "net/BodyTap.h"
#include "support/Sha256.h"
#include "support/Sha256Pipe.h"

namespace kaldra {

class DownloadDigest : public BodyTap {
public:
    void Begin(const std::string& partialPath, std::uint64_t keptBytes) override;
    void Written(const std::uint8_t* data, std::size_t size) override;

    // The digest of the file now at placedPath, when every one of its bytes
    // passed through here; nullopt when they did not (nothing was written,
    // the kept part could not be read, or the file's size is not what was
    // seen): the caller then hashes the file itself.
    std::optional<FileDigest> Of(const std::string& placedPath);

private:
    // Hashed beside the download on a helper thread once the file is large.
    Sha256Pipe m_stream;
    std::string m_partialPath;
    bool m_valid = false;
};

}  // namespace kaldra
