#pragma once
// Play first: whether the game runs now, and what an update does then. The
// client remembers the launcher it started, so the game counts from its
// first moment, before its own program shows in the game folder.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/GameProcesses.h"

namespace kaldra {

// Texts of the status line and the question (UTF-8).
inline constexpr const char* kStatusWaitingForGame = "游戏正在运行，插件将在游戏退出后更新。";
inline constexpr const char* kStatusGameRunning = "游戏正在运行，插件没有更新。";
inline constexpr const char* kGameRunningQuestion =
    "游戏正在运行，现在更新可能导致界面错误。仍要更新吗？";

// What an update that was not asked for (at start, once a day) does while
// the game runs.
enum class WhilePlaying {
    Wait,    // until the game has ended, then it runs
    Refuse,  // it does not run (the command line's default)
    Update,  // it runs anyway, at the playing rate
};

// How often a waiting update looks again.
inline constexpr std::uint32_t kGameCheckIntervalMs = 2000;

class GameWatch {
public:
    using Probe = std::function<std::optional<platform::GameProcess>(
        const std::string& gameFolder, const std::optional<platform::ProcessIdentity>& launcher)>;

    // probe: the platform's scan when empty; tests script one.
    explicit GameWatch(Probe probe = {});

    // Tests script the scan; set before any thread looks.
    void SetProbe(Probe probe) { m_probe = std::move(probe); }

    // Thread-safe: the launcher LaunchGame started.
    void FollowLauncher(const platform::ProcessIdentity& launcher);
    // Thread-safe: the game's process, when one runs.
    std::optional<platform::GameProcess> Running(const std::string& gameFolder) const;

private:
    Probe m_probe;
    mutable std::mutex m_mutex;
    std::optional<platform::ProcessIdentity> m_launcher;
};

}  // namespace kaldra
