#pragma once
// What a run shares with the threads around it: the cancel and the active
// flag (the update button cancels while a run is active), the overall bar's
// counters the lanes advance, and every engine a cancel must stop. The main
// form keeps one for all its runs.

#include <atomic>
#include <mutex>
#include <vector>

#include "net/CHttpDownloader.h"

namespace kaldra {

class RunControl {
public:
    // Set by a cancel while a run is active; every run starts with it clear.
    std::atomic<bool> cancelRequested{false};
    // True from the moment a run shows "取消更新" until it ends: the update
    // button then cancels. Decisions read this, never the caption.
    std::atomic<bool> runActive{false};
    // The overall bar: items ended so far, and the number of items of the run.
    std::atomic<int> processedCount{0};
    std::atomic<int> overallRange{0};
    // The engines of the first and the second address (the first lane's).
    CHttpDownloader primaryLoader;
    CHttpDownloader secondaryLoader;

    // Stops the two engines above and every engine a parallel run added;
    // any thread.
    void StopAllEngines();
    // The further engines of a parallel run, known while it lasts.
    void AddEngines(const std::vector<CHttpDownloader*>& engines);
    void DropEngines();

private:
    std::mutex m_enginesMutex;
    std::vector<CHttpDownloader*> m_extraEngines;
};

}  // namespace kaldra
