#pragma once
// The plugin update run: every planned plugin expanded into its files, each
// downloaded (second address when the first fails), unpacked where it is an
// archive and recorded in verlist.ini, then the summary, the update notes and
// the unknown-plugin check. Runs on a worker; shows everything through the
// context's view.

#include <string>
#include <string_view>

#include "update/UpdateContext.h"

namespace kaldra {

// Texts of the status line and the update button (UTF-8).
inline constexpr const char* kStatusDownloading = "正在下载更新：";
inline constexpr const char* kStatusNothingToUpdate = "没有需要更新的文件。";
inline constexpr const char* kStatusUpdatedBefore = "已经更新成功";
inline constexpr const char* kStatusUpdatedAfter = "个文件！";
inline constexpr const char* kStatusFailed = "插件更新失败。";
inline constexpr const char* kStatusStopped = "已经停止更新插件！";
inline constexpr const char* kUpdateCaption = "更新插件";
inline constexpr const char* kCancelCaption = "取消更新";
inline constexpr std::string_view kNotesFile = "downInfo.txt";

// "插件更新失败。" followed by the cause in brackets when there is one.
std::string FailedStatusText(const std::string& cause);

// The two address patterns of the "Server" choice: 0 telecom, 1 netcom,
// anything else none (every download then fails).
struct AddressPatterns {
    std::string first;
    std::string second;
};
AddressPatterns PatternsForServer(const ClientState& state, int server);

// Fills session.downloadItems from ctx.updatePlan (fetching each plugin's
// file list) unless itemsBuilt is set. Returns the number of items; 0 at
// once, with itemsBuilt unchanged, when a file list cannot be had.
int PrepareDownloadItems(UpdateContext& ctx);

// The update worker: the client update when the server announces one and
// the user takes it, else the plugin update run. Always 0.
int UpdateWorker(UpdateContext& ctx);

void RunPluginUpdate(UpdateContext& ctx);

// The overall bar in percent: position of range; 1000 (the "full" mark)
// and above shows 100.
int OverallPercent(int position, int range);

}  // namespace kaldra
