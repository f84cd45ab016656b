#pragma once
// The checks of one item of a signed run: the downloaded file against its
// manifest entry before it is unpacked or counted, and the files an archive
// unpacked against theirs.

#include <optional>
#include <string>

#include "support/Result.h"
#include "update/ManifestFormat.h"

namespace kaldra {

// The status line of an item that failed its check (UTF-8).
inline constexpr const char* kStatusCheckFailed = "文件校验失败，未安装：";

// Every file the entry says the archive unpacks to is below interfaceFolder
// with its listed size. Their bytes are not hashed again: the archive matched
// its signed SHA-256 before it was unpacked, and the unpacker renames a file
// in only after its CRC-32 matched, so they are the signed archive's bytes
// (docs/manifest.md). Files that differ are deleted.
Status CheckUnpackedFiles(const std::string& interfaceFolder, const ManifestFile& entry);

// An unpacked entry's local path below interfaceFolder; nullopt when its name
// is not GBK.
std::optional<std::string> UnpackedPath(const std::string& interfaceFolder,
                                        const std::string& relativeGbk);

}  // namespace kaldra
