/*
 * Maps a fetched address to the manifest entry it must match, and holds files or digests against
 * such entries. For builds two kinds of prefixes from the remote settings and the mirror
 * addresses: download patterns cut before their "%d", and the folder two levels above each
 * mirror's file. EntryForUrl strips the first fitting prefix with Below and looks the rest up in
 * lineFiles, then in siteFiles. CheckFileAgainst compares the size before hashing and hands both
 * cases to CheckDigestAgainst, so one function words every mismatch.
 */
#include "update/ManifestCheck.h"

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

// The part of url below base with runs of "/" made one and none in front:
// the run joins a pattern ending in "/" and another "/".
std::optional<std::string> Below(std::string_view url, std::string_view base) {
    // The address must be strictly longer than the base, so an address equal to a base has no
    // entry; an empty base would fit every address and is refused.
    if (base.empty() || url.size() <= base.size() || url.substr(0, base.size()) != base) {
        return std::nullopt;
    }
    std::string out;
    for (const char c : url.substr(base.size())) {
        if (c == '/' && (out.empty() || out.back() == '/')) {
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string FolderOfUrl(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(url.substr(0, slash + 1));
}

ManifestCheck::ManifestCheck(SignedManifest manifest, std::vector<std::string> lineBases,
                             std::vector<std::string> siteRoots)
    : m_manifest(std::move(manifest)),
      m_lineBases(std::move(lineBases)),
      m_siteRoots(std::move(siteRoots)) {}

std::shared_ptr<const ManifestCheck> ManifestCheck::For(
    SignedManifest manifest, const RemoteSettings& remote,
    const std::vector<std::string>& mirrorUrls) {
    std::vector<std::string> lineBases;
    for (const std::string_view key : {remote::kDownloadUrl2, remote::kDownloadUrl2_1,
                                       remote::kDownloadUrl3, remote::kDownloadUrl3_1}) {
        const std::string& pattern = remote.Get(key);
        // Only the text before the first "%d" is kept; a pattern without "%d", or one starting
        // with it, adds no base, so there may be fewer than four bases.
        const std::size_t number = pattern.find("%d");
        if (number != std::string::npos && number > 0) {
            lineBases.push_back(pattern.substr(0, number));
        }
    }
    std::vector<std::string> siteRoots;
    for (const std::string& mirror : mirrorUrls) {
        std::string folder = FolderOfUrl(mirror);
        if (folder.size() < 2) {
            continue;
        }
        folder.pop_back();
        const std::string root = FolderOfUrl(folder);
        // Never the bare scheme: "http://" would take in every address.
        if (root.find("://") != std::string::npos && root.size() > root.find("://") + 3) {
            siteRoots.push_back(root);
        }
    }
    return std::make_shared<const ManifestCheck>(std::move(manifest), std::move(lineBases),
                                                 std::move(siteRoots));
}

const ManifestFile* ManifestCheck::EntryForUrl(std::string_view url) const {
    // Line bases are tried before site roots, each in the order they were built; the first prefix
    // whose remainder is listed wins, and a fitting prefix with an unlisted remainder lets the
    // search go on.
    for (const std::string& base : m_lineBases) {
        if (const auto rel = Below(url, base)) {
            const auto it = m_manifest.lineFiles.find(*rel);
            if (it != m_manifest.lineFiles.end()) {
                return &it->second;
            }
        }
    }
    for (const std::string& root : m_siteRoots) {
        if (const auto rel = Below(url, root)) {
            const auto it = m_manifest.siteFiles.find(*rel);
            if (it != m_manifest.siteFiles.end()) {
                return &it->second;
            }
        }
    }
    return nullptr;
}

const ManifestPlugin* ManifestCheck::PluginOf(std::string_view folderGbk) const {
    // Exact byte comparison of the GBK folder name; the parser refuses repeated folders, so at
    // most one plugin can match.
    for (const ManifestPlugin& plugin : m_manifest.plugins) {
        if (plugin.folder == folderGbk) {
            return &plugin;
        }
    }
    return nullptr;
}

Status CheckFileAgainst(const std::string& path, const ManifestFile& entry) {
    const auto size = platform::FileSize(path);
    if (!size) {
        return Fail("无法读取");
    }
    // The empty hash cannot matter: CheckDigestAgainst tests the size first and fails on it, so
    // the message is the same as for a digest taken during a download.
    if (*size != entry.size) {
        // No hashing of a file that cannot match.
        return CheckDigestAgainst(FileDigest{*size, {}}, entry);
    }
    const auto digest = Sha256File(path);
    if (!digest) {
        return Fail("无法读取");
    }
    return CheckDigestAgainst(*digest, entry);
}

Status CheckDigestAgainst(const FileDigest& digest, const ManifestFile& entry) {
    // The size is tested before the digest, so the message names both byte counts when both
    // differ; an empty Status means the file matches.
    if (digest.size != entry.size) {
        return Fail("大小不符（应为" + std::to_string(entry.size) + "字节，实为" +
                    std::to_string(digest.size) + "字节）");
    }
    if (digest.sha256 != entry.sha256) {
        return Fail("内容与文件清单不符");
    }
    return {};
}

}  // namespace kaldra
