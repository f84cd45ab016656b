/*
 * Maps what went wrong with a download, an unpack or a local write to one player-facing cause,
 * then renders the causes as Chinese texts for the status line and the notes box. Local disk
 * errors outrank everything the server or engine reported, and RunFailureCause compares the brief
 * texts of all items to name one shared cause.
 */
#include "update/FailedItems.h"

#include <cstdio>
#include <optional>

#include "platform/TextCodec.h"

namespace kaldra {
namespace {

// Sizes as players read them: bytes below a kilobyte, then KB, then MB with
// one decimal.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKilo = 1024;
    constexpr std::uint64_t kMega = kKilo * kKilo;
    if (bytes < kKilo) {
        return std::to_string(bytes) + " 字节";
    }
    if (bytes < kMega) {
        // Rounded up: 1025 bytes show as 2 KB, 1048575 as 1024 KB.
        return std::to_string((bytes + kKilo - 1) / kKilo) + " KB";
    }
    char text[32];
    // From a megabyte on, one decimal: 1572864 bytes show as 1.5 MB.
    std::snprintf(text, sizeof text, "%.1f MB",
                  static_cast<double>(bytes) / static_cast<double>(kMega));
    return text;
}

// A full disk or a refusal says more than whatever else went wrong.
std::optional<ItemFailure> LocalCauseOf(platform::FileError localError) {
    // Other and None give no cause here, leaving the choice to the caller's next rule.
    switch (localError) {
        case platform::FileError::DiskFull:
            return ItemFailure::DiskFull;
        case platform::FileError::NoPermission:
            return ItemFailure::NoPermission;
        case platform::FileError::Other:
        case platform::FileError::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

ItemFailure DownloadFailureOf(DownloadResult result, int status, platform::FileError localError) {
    if (const auto cause = LocalCauseOf(localError)) {
        return *cause;
    }
    // Any status of 400 or more wins over the engine's result kind.
    if (status >= 400) {
        return ItemFailure::ServerStatus;
    }
    switch (result) {
        // Refusals and empty bodies, like the bad URLs below, count as answers the client cannot
        // use.
        case kDownloadRefused:
        case kDownloadEmptyBody:
            return ItemFailure::BadAnswer;
        case kDownloadPlaceFailed:
            // Without a system error the engine refused a read-only file.
            return localError == platform::FileError::None ? ItemFailure::NoPermission
                                                           : ItemFailure::WriteFailed;
        case kDownloadPartialOpen:
        case kDownloadPartialSeek:
        case kDownloadEmptyPath:
            return ItemFailure::WriteFailed;
        case kDownloadEmptyUrl:
        case kDownloadBadUrl:
            return ItemFailure::BadAnswer;
        default:
            // A write that failed for no reason the system named ends the
            // engine's attempt like a broken line.
            return localError == platform::FileError::Other ? ItemFailure::WriteFailed
                                                            : ItemFailure::Network;
    }
}

ItemFailure UnpackFailureOf(const UnpackResult& unpacked, platform::FileError localError) {
    // Checked before the local error, so the free-space rule's message wins even when a disk error
    // was also recorded.
    if (unpacked.openResult == ZipStatus::TooLargeToUnpack) {
        return ItemFailure::NoRoomToUnpack;
    }
    if (const auto cause = LocalCauseOf(localError)) {
        return *cause;
    }
    // An archive that opened reports its first failed entry; one that did not reports why opening
    // failed.
    const ZipStatus status = unpacked.opened ? unpacked.firstFailure : unpacked.openResult;
    // Only write and open-file failures count as write failures; every other status is a damaged
    // archive.
    return status == ZipStatus::WriteError || status == ZipStatus::CannotOpenFile
               ? ItemFailure::WriteFailed
               : ItemFailure::BadArchive;
}

ItemFailure WriteFailureOf(platform::FileError localError) {
    // Unlike the download rule, Other and None both become WriteFailed here.
    switch (localError) {
        case platform::FileError::DiskFull:
            return ItemFailure::DiskFull;
        case platform::FileError::NoPermission:
            return ItemFailure::NoPermission;
        default:
            return ItemFailure::WriteFailed;
    }
}

std::string FailureCauseText(const FailedItem& item) {
    switch (item.cause) {
        case ItemFailure::Network:
            return "网络链接失败";
        case ItemFailure::ServerStatus:
            // The status is appended as a number, so two ServerStatus items with different
            // statuses give different texts.
            return "服务器返回错误" + std::to_string(item.status);
        case ItemFailure::BadAnswer:
            return "服务器拒绝了请求或回答有误";
        case ItemFailure::DiskFull:
            return "磁盘空间不足";
        case ItemFailure::NoPermission:
            return "没有写入权限";
        case ItemFailure::WriteFailed:
            return "无法写入文件";
        case ItemFailure::BadArchive:
            return "压缩包已损坏（校验不符）";
        case ItemFailure::NoRoomToUnpack:
            // Quotes the needed, the free and the reserved sizes, each through SizeText.
            return "磁盘空间不足：解压需要" + SizeText(item.neededBytes) + "，磁盘只剩" +
                   SizeText(item.freeBytes) + "，且须留出" + SizeText(kUnpackSpaceReserve) +
                   "给系统使用";
        case ItemFailure::OutsideInterface:
            return "文件位置不在interface文件夹内";
        case ItemFailure::NotInManifest:
            return "服务器的文件清单中没有这个文件";
        case ItemFailure::ManifestMismatch:
            return "与服务器签名的文件清单不符，可能已被篡改";
    }
    // Reached only for a value outside the listed cases, which gives an empty cause.
    return {};
}

std::string FailedItemText(const FailedItem& item) {
    const std::string folder = platform::GbkToUtf8(item.folder);
    // With no catalogue name the folder alone is shown; otherwise the name, with the folder in
    // full-width brackets.
    const std::string name = item.displayName.empty()
                                 ? folder
                                 : platform::GbkToUtf8(item.displayName) + "（" + folder + "）";
    return "插件 " + name + "，文件 " + platform::GbkToUtf8(item.file) + "：" +
           FailureCauseText(item);
}

std::string FailedItemsNotes(const std::vector<FailedItem>& items) {
    if (items.empty()) {
        return {};
    }
    std::string text = std::string(kFailedItemsHeading) + "\r\n";
    for (const FailedItem& item : items) {
        text += "  " + FailedItemText(item) + "\r\n";
    }
    return text;
}

std::string RunFailureCause(const std::vector<FailedItem>& items) {
    if (items.empty()) {
        return {};
    }
    // The status line has room for the kind of cause only; the sizes of the
    // free-space rule are in the item's own line.
    const auto brief = [](FailedItem item) {
        if (item.cause == ItemFailure::NoRoomToUnpack) {
            item.cause = ItemFailure::DiskFull;
        }
        return FailureCauseText(item);
    };
    const std::string first = brief(items.front());
    // Example: a DiskFull and a NoRoomToUnpack item share "磁盘空间不足"; adding a Network item gives
    // "磁盘空间不足等".
    for (const FailedItem& item : items) {
        if (brief(item) != first) {
            return first + "等";
        }
    }
    return first;
}

}  // namespace kaldra
