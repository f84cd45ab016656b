#pragma once
// The items a run could not install, each with its cause in the terms a
// player can act on, and the texts that name them: one line per item in the
// notes box and on the command line, one cause in brackets on the status
// line when nothing succeeded.

#include <cstdint>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/FileError.h"
#include "support/ZipArchive.h"

namespace kaldra {

enum class ItemFailure {
    Network,           // no answer, or the line broke off on both addresses
    ServerStatus,      // the server answered with an error status
    BadAnswer,         // an answer the client cannot use (malformed, too large)
    DiskFull,          // no space left where the file goes
    NoPermission,      // the file or its folder may not be written
    WriteFailed,       // the file could not be written, for another reason
    BadArchive,        // the archive is damaged or its checksum does not match
    NoRoomToUnpack,    // the free-space rule kept the archive from unpacking
    OutsideInterface,  // the line names a place outside interface
};

struct FailedItem {
    std::string folder;       // plugin folder (GBK)
    std::string displayName;  // catalogue name (GBK), may be empty
    std::string file;         // the list line (GBK), or the version list's name
    ItemFailure cause = ItemFailure::Network;
    // ServerStatus: the status the server answered.
    int status = 0;
    // NoRoomToUnpack: what the archive unpacks to, and what the file
    // system had free.
    std::uint64_t neededBytes = 0;
    std::uint64_t freeBytes = 0;
};

// Why a download failed: a local write failure first (the player must act
// on it whatever the server did), then the server's status, then the kind
// of failure the engine returned.
ItemFailure DownloadFailureOf(DownloadResult result, int status, platform::FileError localError);

// Why an archive that arrived did not unpack completely.
ItemFailure UnpackFailureOf(const UnpackResult& unpacked, platform::FileError localError);

// Why a write of the client's own files failed.
ItemFailure WriteFailureOf(platform::FileError localError);

// The cause alone (UTF-8), as the status line shows it in brackets.
std::string FailureCauseText(const FailedItem& item);
// "插件 <name>（<folder>），文件 <line>：<cause>" (UTF-8).
std::string FailedItemText(const FailedItem& item);
// The heading and one line per item, each ending in CR LF; "" for none.
std::string FailedItemsNotes(const std::vector<FailedItem>& items);
// The cause the status line names when no item succeeded: the kind every
// failure shares (the free-space rule counts as a full disk), else the
// first failure's followed by "等".
std::string RunFailureCause(const std::vector<FailedItem>& items);

// The notes box's first line when items failed.
inline constexpr const char* kFailedItemsHeading = "以下文件没有更新成功：";
// Put before the server's update notes when failed items come first.
inline constexpr const char* kServerNotesHeading = "更新说明：";

}  // namespace kaldra
