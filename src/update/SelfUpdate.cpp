#include "update/SelfUpdate.h"

#include "config/ClientBuild.h"
#include "config/InstallSettings.h"
#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "platform/LeadingInteger.h"
#include "platform/ProgramStart.h"
#include "platform/SharedMemory.h"
#include "platform/Trace.h"
#include "support/SignatureCheck.h"
#include "update/UpdateContext.h"

namespace kaldra {
namespace {

constexpr std::uint32_t kVersionFileTimeoutMs = 15000;

void DeleteIfThere(const std::string& path) {
    if (platform::PathExists(path)) {
        platform::DeleteFileAt(path);
    }
}

}  // namespace

ClientVersionOffer ParseClientVersionFile(std::string_view text) {
    ClientVersionOffer offer;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        offer.found = true;
        offer.build =
            platform::ParseLeadingInteger(line.substr(eq + 1), platform::kBuildNumberRules);
        offer.forced = line.find('+') != std::string_view::npos;
        break;
    }
    return offer;
}

int CheckClientVersion(UpdateContext& ctx) {
    const std::string& url = ctx.state.startup.remoteSettings.Get(remote::kSoftVersion);
    if (url.empty()) {
        return 0;
    }
    const platform::InternetReply reply = ctx.fetcher.ReadText(url, kVersionFileTimeoutMs);
    if (!reply.ok || reply.status != 200) {
        return 0;
    }
    const ClientVersionOffer offer = ParseClientVersionFile(reply.body);
    if (!offer.found ||
        offer.build <= platform::ParseLeadingInteger(kClientBuild, platform::kBuildNumberRules)) {
        return 0;
    }
    if (offer.forced) {
        ctx.prompter.Ask(kClientTitle, kForcedClientUpdateText, PromptButtons::Ok,
                         PromptIcon::Warning);
        return 1;
    }
    const PromptAnswer answer = ctx.prompter.Ask(kClientTitle, kOptionalClientUpdateText,
                                                 PromptButtons::YesNo, PromptIcon::Warning);
    return answer == PromptAnswer::Yes ? 1 : 0;
}

std::optional<std::string> BuildUpdaterHandOver(std::string_view softDownloadUrl) {
    // Each field keeps its terminating zero; a longer address is refused
    // rather than cut into a wrong one.
    if (softDownloadUrl.size() >= kHandOverFieldSize ||
        softDownloadUrl.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string block(kHandOverSize, '\0');
    block.replace(0, softDownloadUrl.size(), softDownloadUrl);
    block.replace(2 * kHandOverFieldSize, kClientPackageData.size(), kClientPackageData);
    return block;
}

int RunSelfUpdate(UpdateContext& ctx) {
    const ClientState& state = ctx.state;
    const std::string& url = state.startup.remoteSettings.Get(remote::kUpdateUrl);
    const std::string updater = state.programFolder + std::string(kUpdaterFile);
    const std::string signature = updater + std::string(kSignatureSuffix);
    if (ctx.fetcher.Fetch(url, updater, false) == kDownloadEmptyUrl) {
        return 0;
    }
    ctx.fetcher.Fetch(url + std::string(kSignatureSuffix), signature, true);
    const std::string key =
        install::ReadInstallSetting(state.programFolder, install::kUpdateSigningKey);
    const SignatureStatus status = VerifyFileSignature(updater, signature, key);
    DeleteIfThere(signature);
    if (status != SignatureStatus::Valid) {
        // Never run what the maker did not sign.
        platform::DebugTrace("update.exe is not signed by the maker's key; not started");
        DeleteIfThere(updater);
        return 0;
    }
    const auto block =
        BuildUpdaterHandOver(state.startup.remoteSettings.Get(remote::kSoftDownloadUrl));
    if (!block) {
        platform::DebugTrace("SOFT_DOWNLOAD_URL does not fit the hand-over block");
        return 0;
    }
    // Held until the process ends; the updater removes the name once read.
    auto section = platform::SharedMemory::Publish(ctx.hooks.handOverName, *block);
    if (!section) {
        platform::DebugTrace("the updater hand-over block could not be published");
        return 0;
    }
    if (!platform::FileExists(updater)) {
        return 0;
    }
    if (!platform::IsWindowsProgram(updater)) {
        platform::MarkExecutable(updater);
    }
    if (platform::StartProgramFile(updater, {}, state.programFolder) !=
        platform::ProgramStartResult::Started) {
        return 0;
    }
    if (ctx.hooks.exitProcess) {
        ctx.hooks.exitProcess(0);
    }
    return 1;
}

void RemoveSelfUpdateLeftovers(const std::string& programFolder) {
    // Appended, not "folder + std::string(name)": GCC 12 warns falsely
    // (-Wrestrict) about the insert that form inlines.
    const auto in = [&](std::string_view name) { return std::string(programFolder).append(name); };
    DeleteIfThere(in(kUpdaterFile));
    DeleteIfThere(in(kUpdaterFile).append(kSignatureSuffix));
    DeleteIfThere(in(kClientPackageFile));
}

}  // namespace kaldra
