#pragma once
// The plugin update run: every prepared item downloaded (second address when
// the first fails), unpacked where it is an archive and recorded in
// verlist.ini once its plugin's items ended, then the summary, the update
// notes and the unknown-plugin check. Runs on the driver thread with helper
// threads for the further lanes; shows everything through the view.

#include <string>
#include <string_view>

#include "update/RunControl.h"
#include "update/RunInputs.h"
#include "update/RunReport.h"
#include "update/RunServices.h"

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

// How a run ended.
struct RunEnd {
    RunReport report;
    // The run went through its items to the end (neither stopped nor kept
    // from starting): they are used up, and the next preparation builds them
    // afresh.
    bool itemsUsedUp = false;
};

// The update worker: the client's own update when the server announces one
// and the user takes it, else the plugin update run.
RunEnd UpdateWorker(const RunInputs& inputs, const RunServices& services, RunControl& control);

// The plugin update run over inputs.items.
RunEnd RunPluginUpdate(const RunInputs& inputs, const RunServices& services, RunControl& control);

// The overall bar in percent: position of range; 1000 (the "full" mark)
// and above shows 100.
int OverallPercent(int position, int range);

}  // namespace kaldra
