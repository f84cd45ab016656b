#pragma once
// An accepted manifest and the addresses its files lie at: every fetched
// address is looked up here, and every fetched or installed file is held
// against its entry before the run trusts it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/RemoteSettings.h"
#include "support/Result.h"
#include "support/Sha256.h"
#include "update/ManifestFormat.h"

namespace kaldra {

class ManifestCheck {
public:
    // lineBases: the download patterns cut at their number; siteRoots: the
    // folders above the manifest's folder on each mirror.
    ManifestCheck(SignedManifest manifest, std::vector<std::string> lineBases,
                  std::vector<std::string> siteRoots);

    // The bases and roots of one deployment: the four download patterns of
    // the remote settings and the folders above the two mirrors' settings
    // files.
    static std::shared_ptr<const ManifestCheck> For(SignedManifest manifest,
                                                    const RemoteSettings& remote,
                                                    const std::vector<std::string>& mirrorUrls);

    const SignedManifest& Manifest() const { return m_manifest; }

    // The entry of an address; nullptr when the manifest does not list it.
    const ManifestFile* EntryForUrl(std::string_view url) const;

    // The plugin of a folder; nullptr when the manifest has none.
    const ManifestPlugin* PluginOf(std::string_view folderGbk) const;

private:
    SignedManifest m_manifest;
    std::vector<std::string> m_lineBases;
    std::vector<std::string> m_siteRoots;
};

// A file on disk against its entry: its size first (no hashing of a file
// that cannot match), then its SHA-256. The error names what differs.
Status CheckFileAgainst(const std::string& path, const ManifestFile& entry);

// A digest already taken (of a download as it was written) against its entry.
Status CheckDigestAgainst(const FileDigest& digest, const ManifestFile& entry);

// The folder of an address ending in "/": everything up to its last "/".
std::string FolderOfUrl(std::string_view url);

}  // namespace kaldra
