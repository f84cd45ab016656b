#pragma once
// The small files of a signed update: only what the manifest lists is
// fetched, always whole (a partial file from before is not trusted), and a
// file that differs from its entry is deleted and fails as a refused
// download, so no list or note the maker did not sign is read.

#include <memory>

#include "update/Fetcher.h"
#include "update/ManifestCheck.h"

namespace kaldra {

class CheckedFetcher : public Fetcher {
public:
    CheckedFetcher(Fetcher& inner, std::shared_ptr<const ManifestCheck> check)
        : m_inner(inner), m_check(std::move(check)) {}

    DownloadResult Fetch(const std::string& url, const std::string& localPath, bool force) override;
    platform::InternetReply ReadText(const std::string& url, std::uint32_t timeoutMs) override {
        return m_inner.ReadText(url, timeoutMs);
    }
    void StopFetches() override { m_inner.StopFetches(); }

private:
    Fetcher& m_inner;
    std::shared_ptr<const ManifestCheck> m_check;
};

}  // namespace kaldra
