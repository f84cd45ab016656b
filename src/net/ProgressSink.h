#pragma once
// Receiver of the download engine's progress records (the window message the
// engine posted to its notify window). Called on the downloading thread.

#include <cstdint>
#include <string>

#include "net/DownloadProgress.h"

namespace kaldra {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void OnDownloadProgress(const DownloadProgress& progress) = 0;
};

}  // namespace kaldra
