/*
 * Asks a probe, which is the platform scan unless one was given, whether the game runs, passing
 * the game folder and the launcher last recorded by FollowLauncher.
 */
#include "update/GameWatch.h"

namespace kaldra {

GameWatch::GameWatch(Probe probe) : m_probe(std::move(probe)) {
    if (!m_probe) {
        m_probe = [](const std::string& gameFolder,
                     const std::optional<platform::ProcessIdentity>& launcher) {
            return platform::FindGameProcess(gameFolder, launcher);
        };
    }
}

void GameWatch::FollowLauncher(const platform::ProcessIdentity& launcher) {
    std::lock_guard lock(m_mutex);
    m_launcher = launcher;
}

std::optional<platform::GameProcess> GameWatch::Running(const std::string& gameFolder) const {
    std::optional<platform::ProcessIdentity> launcher;
    {
        std::lock_guard lock(m_mutex);
        launcher = m_launcher;
    }
    return m_probe(gameFolder, launcher);
}

}  // namespace kaldra
