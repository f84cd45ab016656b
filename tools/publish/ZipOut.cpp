#include "publish/ZipOut.h"

#include "platform/FileSystem.h"
#include "support/ZipArchive.h"

namespace kaldra::publish {

bool WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipHandle handle = CreateArchive(zipPath);
    if (IsReaderHandle(handle)) {
        return false;
    }
    bool ok = true;
    for (const auto& [name, source] : entries) {
        if (AddFile(handle, name, source) != ZipStatus::Ok) {
            ok = false;
            break;
        }
    }
    // A failed archive is dropped unclosed: its temp file goes and the old
    // archive stays.
    return ok && CloseWriter(handle) == ZipStatus::Ok;
}

}  // namespace kaldra::publish
