#pragma once
// One download with a fresh engine and no progress messages, paced by the
// installation's piece pause: how the settings and list files are fetched.

#include <string>

#include "net/CHttpDownloader.h"

namespace kaldra {

DownloadResult FetchFile(const std::string& programFolder, const std::string& url,
                         const std::string& localPath, bool force);

// The same through an engine the caller holds, so it can stop it.
DownloadResult FetchFile(CHttpDownloader& engine, const std::string& programFolder,
                         const std::string& url, const std::string& localPath, bool force);

}  // namespace kaldra
