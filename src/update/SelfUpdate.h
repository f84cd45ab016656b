#pragma once
// The client's own update: the server's client version file, the updater
// update.exe and the block handed to it in the shared memory "MorvikCj".
// update.exe is started only when its detached signature (its address plus
// ".sig") was made with the maker's key from the installation settings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

struct UpdateContext;

inline constexpr std::string_view kUpdaterFile = "update.exe";
inline constexpr std::string_view kClientPackageFile = "MorvikCj_p.exe";
inline constexpr std::string_view kClientPackageData = "MorvikCj_p.exe.dat";
inline constexpr std::size_t kHandOverFieldSize = 256;
inline constexpr std::size_t kHandOverSize = 3 * kHandOverFieldSize;

// The first line holding "=" of a client version file: the build after the
// "=", forced when the line holds a "+".
struct ClientVersionOffer {
    bool found = false;
    long long build = 0;
    bool forced = false;
};
ClientVersionOffer ParseClientVersionFile(std::string_view text);

// The prompts of the client update (UTF-8).
inline constexpr const char* kForcedClientUpdateText =
    "您的插件更新客户端过旧，需要升级后方可使用。\n下载完成后自动弹出安装界面。";
inline constexpr const char* kOptionalClientUpdateText =
    "KaldraMorvik插件更新客户端有可用更新，是否进行更新?";

// 1 when the client shall update itself now: a newer build is announced and
// it is forced (the user is told) or the user agrees. Network failures give 0
// silently.
int CheckClientVersion(UpdateContext& ctx);

// The 768-byte hand-over block: the package address, an empty field and the
// package file name, each zero-terminated and zero-padded. nullopt when the
// address does not fit its field.
std::optional<std::string> BuildUpdaterHandOver(std::string_view softDownloadUrl);

// Fetches and checks update.exe, publishes the hand-over block, starts the
// updater and ends the process (through ctx.hooks.exitProcess). 0 when the
// updater was not started; 1 only when the exit hook returned (tests).
int RunSelfUpdate(UpdateContext& ctx);

// What an earlier self-update left in the program folder.
void RemoveSelfUpdateLeftovers(const std::string& programFolder);

}  // namespace kaldra
