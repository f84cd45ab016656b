#pragma once
// The client's own update: the server's client version file, the updater
// update.exe and the block handed to it in the shared memory "MorvikCj".
// update.exe is started only when its detached signature (its address plus
// ".sig") was made with the maker's key from the installation settings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/Prompter.h"
#include "support/Result.h"
#include "update/Fetcher.h"
#include "update/RunInputs.h"
#include "update/RunServices.h"
#include "update/SystemEffects.h"

namespace kaldra {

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

// Whether the client shall update itself now, with the numbers the workers
// have always used.
enum class ClientUpdateDecision : int {
    Keep = 0,       // nothing newer, the user declined, or the file could not be had
    UpdateNow = 1,  // a newer build is forced (the user is told) or the user agreed
};

// Reads the client version file at versionFileUrl (SOFT_VERSION); network
// failures keep the client silently.
ClientUpdateDecision CheckClientVersion(const std::string& versionFileUrl, Fetcher& fetcher,
                                        Prompter& prompter);

// The 768-byte hand-over block: the package address, an empty field and the
// package file name, each zero-terminated and zero-padded. nullopt when the
// address does not fit its field.
std::optional<std::string> BuildUpdaterHandOver(std::string_view softDownloadUrl);

// Where the client's update comes from and goes to.
struct SelfUpdateSource {
    // ProgramFolder: update.exe is written and started there.
    std::string programFolder;
    std::string updaterUrl;  // UPDATE_URL
    std::string packageUrl;  // SOFT_DOWNLOAD_URL, handed to the updater
    // InstallSet.ini's key that must have signed update.exe.
    std::string signingKey;
    // The shared memory section of the hand-over block.
    std::string handOverName{kHandOverSectionName};
};
SelfUpdateSource SelfUpdateSourceOf(const RunInputs& inputs);

// Fetches and checks update.exe, publishes the hand-over block, starts the
// updater and ends the process (through effects.exitProcess). Fails, saying
// why, when the updater was not started; returns only when it was started and
// the exit hook returned (tests).
Status RunSelfUpdate(const SelfUpdateSource& source, Fetcher& fetcher,
                     const SystemEffects& effects);

// The client's own update ahead of a worker's work: CheckClientVersion, then
// RunSelfUpdate when the update is due. nullopt when it is not due (the
// worker goes on), else whether the updater started.
std::optional<Status> UpdateClientIfDue(const RunInputs& inputs, const RunServices& services);

// What an earlier self-update left in the program folder.
void RemoveSelfUpdateLeftovers(const std::string& programFolder);

}  // namespace kaldra
