/*
 * Maps an archive entry's GBK name to a local path below the interface folder, and checks every
 * unpacked file of a manifest entry against its listed size. A file with the wrong size is
 * deleted, and any problem becomes a failure status.
 */
#include "update/ItemCheck.h"

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

namespace kaldra {

std::optional<std::string> UnpackedPath(const std::string& interfaceFolder,
                                        const std::string& relativeGbk) {
    const auto local = platform::TryGbkToUtf8(relativeGbk);
    if (!local) {
        return std::nullopt;
    }
    std::string path = interfaceFolder;
    std::size_t start = 0;
    // Splits on both '/' and '\\' and joins each piece in turn, so "a\\b/c.lua" becomes
    // JoinPath(JoinPath(JoinPath(folder, "a"), "b"), "c.lua"). Doubled separators hand JoinPath an
    // empty piece.
    for (;;) {
        const std::size_t end = local->find_first_of("/\\", start);
        path = platform::JoinPath(path, local->substr(start, end - start));
        if (end == std::string::npos) {
            return path;
        }
        start = end + 1;
    }
}

Status CheckUnpackedFiles(const std::string& interfaceFolder, const ManifestFile& entry) {
    std::string failure;
    // Checking goes on after a failure, so every wrong-sized file is deleted, but only the last
    // failure's text reaches the status.
    for (const ManifestFile& file : entry.unpacked) {
        const auto path = UnpackedPath(interfaceFolder, file.path);
        if (!path) {
            failure = platform::GbkToUtf8(file.path) + "：名称无法使用";
            continue;
        }
        // A file that is absent and one whose size cannot be read both count as missing.
        const auto size = platform::FileExists(*path) ? platform::FileSize(*path) : std::nullopt;
        if (!size) {
            failure = platform::GbkToUtf8(file.path) + "：缺少";
        } else if (*size != file.size) {
            platform::DeleteFileAt(*path);
            failure = platform::GbkToUtf8(file.path) + "：大小不符（应为" +
                      std::to_string(file.size) + "字节，实为" + std::to_string(*size) + "字节）";
        }
    }
    if (!failure.empty()) {
        return Fail(failure);
    }
    return {};
}

}  // namespace kaldra
