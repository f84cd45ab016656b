/*
 * Wraps another fetcher: a URL without a manifest entry is refused unfetched, and a fetched file
 * that fails its entry's check is deleted and refused.
 */
#include "update/CheckedFetcher.h"

#include "platform/FileSystem.h"

namespace kaldra {

DownloadResult CheckedFetcher::Fetch(const std::string& url, const std::string& localPath,
                                     bool /*force*/) {
    const ManifestFile* entry = m_check->EntryForUrl(url);
    if (entry == nullptr) {
        return kDownloadRefused;
    }
    // Always forced, whatever the caller passed.
    const DownloadResult result = m_inner.Fetch(url, localPath, true);
    if (result != kDownloadDone) {
        return result;
    }
    if (!CheckFileAgainst(localPath, *entry)) {
        platform::DeleteFileAt(localPath);
        return kDownloadRefused;
    }
    return result;
}

}  // namespace kaldra
