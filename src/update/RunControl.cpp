/*
 * Keeps a parallel run's extra engines in a mutex-guarded list, so a cancel from any thread stops
 * them along with the two built-in engines.
 */
#include "update/RunControl.h"

namespace kaldra {

void RunControl::StopAllEngines() {
    primaryLoader.Stop();
    secondaryLoader.Stop();
    // The list stays locked while stopping, so an add or drop on another thread cannot reshape it
    // mid-loop.
    std::lock_guard lock(m_enginesMutex);
    for (CHttpDownloader* engine : m_extraEngines) {
        engine->Stop();
    }
}

void RunControl::AddEngines(const std::vector<CHttpDownloader*>& engines) {
    std::lock_guard lock(m_enginesMutex);
    m_extraEngines.insert(m_extraEngines.end(), engines.begin(), engines.end());
}

void RunControl::DropEngines() {
    std::lock_guard lock(m_enginesMutex);
    m_extraEngines.clear();
}

}  // namespace kaldra
