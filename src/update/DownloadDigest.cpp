/*
 * Keeps a running SHA-256 of a download: Begin continues or restarts it, Written adds each written
 * chunk, and Of returns it only when the placed file's size matches.
 */
#include "update/DownloadDigest.h"

#include "platform/FileSystem.h"

namespace kaldra {

void DownloadDigest::Begin(const std::string& partialPath, std::uint64_t keptBytes) {
    if (m_valid && partialPath == m_partialPath && keptBytes == m_stream.Size()) {
        return;  // the same file continues where these bytes stopped
    }
    m_partialPath = partialPath;
    m_stream.Restart();
    // An unreadable kept prefix invalidates the digest until a later Begin restarts it; zero kept
    // bytes need no reading.
    m_valid = keptBytes == 0 || m_stream.AddFilePrefix(partialPath, keptBytes);
}

void DownloadDigest::Written(const std::uint8_t* data, std::size_t size) {
    if (m_valid) {
        m_stream.Add(data, size);
    }
}

std::optional<FileDigest> DownloadDigest::Of(const std::string& placedPath) {
    if (!m_valid) {
        return std::nullopt;
    }
    const auto size = platform::FileSize(placedPath);
    if (!size || *size != m_stream.Size()) {
        return std::nullopt;
    }
    return FileDigest{*size, m_stream.Hex()};
}

}  // namespace kaldra
