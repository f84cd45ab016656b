/*
 * Decides whether the client must replace itself and, if so, hands over to a separate updater.
 * CheckClientVersion reads the server's version file through ParseClientVersionFile and may ask
 * the user. RunSelfUpdate then downloads the updater and its detached signature, and goes on only
 * after VerifyFileSignature accepts the updater. It then publishes a fixed-size block in shared
 * memory naming the package, starts the updater in the program folder and exits. UpdateClientIfDue
 * chains the two from the run inputs, and RemoveSelfUpdateLeftovers deletes the files an earlier
 * hand-over left behind.
 */
#include "update/SelfUpdate.h"

#include "config/ClientBuild.h"
#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "platform/LeadingInteger.h"
#include "platform/ProgramStart.h"
#include "platform/SharedMemory.h"
#include "platform/Trace.h"
#include "support/SignatureCheck.h"

namespace kaldra {
namespace {

// Passed to ReadText as the time limit for reading the version file.
constexpr std::uint32_t kVersionFileTimeoutMs = 15000;

// Checks existence first, so missing files are passed over; the result of the delete is not looked
// at.
void DeleteIfThere(const std::string& path) {
    if (platform::PathExists(path)) {
        platform::DeleteFileAt(path);
    }
}

}  // namespace

ClientVersionOffer ParseClientVersionFile(std::string_view text) {
    ClientVersionOffer offer;
    // Scans line by line and stops at the first line holding '='; lines without one are skipped,
    // and text with none leaves found false and build 0.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still taken; text then becomes empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Drops the carriage return of CRLF files so it never reaches the build text.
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
        // The '+' may stand anywhere in the line, even before the '='; for "v=1234+" the build
        // comes from "1234+" and the offer is forced.
        offer.forced = line.find('+') != std::string_view::npos;
        break;
    }
    return offer;
}

ClientUpdateDecision CheckClientVersion(const std::string& versionFileUrl, Fetcher& fetcher,
                                        Prompter& prompter) {
    // An empty address means no check is configured, so the client is kept without touching the
    // network.
    if (versionFileUrl.empty()) {
        return ClientUpdateDecision::Keep;
    }
    const platform::InternetReply reply = fetcher.ReadText(versionFileUrl, kVersionFileTimeoutMs);
    // A failed read or any status other than 200 keeps the client without telling the user.
    if (!reply.ok || reply.status != 200) {
        return ClientUpdateDecision::Keep;
    }
    const ClientVersionOffer offer = ParseClientVersionFile(reply.body);
    // Both numbers go through the same build-number rules, and an equal build counts as nothing
    // newer.
    if (!offer.found ||
        offer.build <= platform::ParseLeadingInteger(kClientBuild, platform::kBuildNumberRules)) {
        return ClientUpdateDecision::Keep;
    }
    if (offer.forced) {
        // The forced case only informs: the answer to the single Ok button is ignored and the
        // update goes ahead.
        prompter.Ask(kClientTitle, kForcedClientUpdateText, PromptButtons::Ok, PromptIcon::Warning);
        return ClientUpdateDecision::UpdateNow;
    }
    const PromptAnswer answer = prompter.Ask(kClientTitle, kOptionalClientUpdateText,
                                             PromptButtons::YesNo, PromptIcon::Warning);
    return answer == PromptAnswer::Yes ? ClientUpdateDecision::UpdateNow
                                       : ClientUpdateDecision::Keep;
}

std::optional<std::string> BuildUpdaterHandOver(std::string_view softDownloadUrl) {
    // Each field keeps its terminating zero; a longer address is refused
    // rather than cut into a wrong one.
    if (softDownloadUrl.size() >= kHandOverFieldSize ||
        softDownloadUrl.find('\0') != std::string_view::npos) {
        // A zero byte inside the address would end it early for a reader of zero-terminated
        // fields, so such an address is refused as well.
        return std::nullopt;
    }
    // Zero-filled throughout, so every field is already terminated and padded; the second field,
    // at offset 256, stays all zeros.
    std::string block(kHandOverSize, '\0');
    block.replace(0, softDownloadUrl.size(), softDownloadUrl);
    // The package data file name goes at offset 512, the start of the third field.
    block.replace(2 * kHandOverFieldSize, kClientPackageData.size(), kClientPackageData);
    return block;
}

SelfUpdateSource SelfUpdateSourceOf(const RunInputs& inputs) {
    return {inputs.programFolder, inputs.remote.Get(remote::kUpdateUrl),
            inputs.remote.Get(remote::kSoftDownloadUrl), inputs.settings.updateSigningKey,
            inputs.handOverName};
}

Status RunSelfUpdate(const SelfUpdateSource& source, Fetcher& fetcher,
                     const SystemEffects& effects) {
    const std::string updater = source.programFolder + std::string(kUpdaterFile);
    const std::string signature = updater + std::string(kSignatureSuffix);
    // Only an empty address fails here; other download results fall through to the signature
    // check, which decides whether the file is used.
    if (fetcher.Fetch(source.updaterUrl, updater, false) == kDownloadEmptyUrl) {
        return Fail("no address of update.exe (UPDATE_URL)");
    }
    // Fetched with the force flag set, unlike the updater; its result is not checked, and
    // VerifyFileSignature below decides.
    fetcher.Fetch(source.updaterUrl + std::string(kSignatureSuffix), signature, true);
    const SignatureStatus status = VerifyFileSignature(updater, signature, source.signingKey);
    // The signature file is removed whatever the outcome, before the outcome is acted on.
    DeleteIfThere(signature);
    if (status != SignatureStatus::Valid) {
        // Never run what the maker did not sign.
        const char* why = "update.exe is not signed by the maker's key; not started";
        platform::DebugTrace(why);
        DeleteIfThere(updater);
        return Fail(why);
    }
    // Built before anything is published, so an address that is too long fails with nothing placed
    // in shared memory.
    const auto block = BuildUpdaterHandOver(source.packageUrl);
    if (!block) {
        const char* why = "SOFT_DOWNLOAD_URL does not fit the hand-over block";
        platform::DebugTrace(why);
        return Fail(why);
    }
    // Held until the process ends; the updater removes the name once read.
    auto section = platform::SharedMemory::Publish(source.handOverName, *block);
    if (!section) {
        const char* why = "the updater hand-over block could not be published";
        platform::DebugTrace(why);
        return Fail(why);
    }
    if (!platform::FileExists(updater)) {
        return Fail(updater + " is not there");
    }
    // When IsWindowsProgram says the file is not a Windows program, it is marked executable before
    // it is started.
    if (!platform::IsWindowsProgram(updater)) {
        platform::MarkExecutable(updater);
    }
    // Started with no arguments and the program folder as its working folder; the package address
    // reaches it only through the shared memory block.
    if (platform::StartProgramFile(updater, {}, source.programFolder) !=
        platform::ProgramStartResult::Started) {
        return Fail(updater + " could not be started");
    }
    // With no exit hook set, success is returned while the updater is already running.
    if (effects.exitProcess) {
        effects.exitProcess(0);
    }
    return {};
}

std::optional<Status> UpdateClientIfDue(const RunInputs& inputs, const RunServices& services) {
    // SOFT_VERSION holds the address of the version file; any decision other than UpdateNow yields
    // nullopt, so the caller's work goes on.
    if (CheckClientVersion(inputs.remote.Get(remote::kSoftVersion), services.fetcher,
                           services.prompter) != ClientUpdateDecision::UpdateNow) {
        return std::nullopt;
    }
    return RunSelfUpdate(SelfUpdateSourceOf(inputs), services.fetcher, services.effects);
}

void RemoveSelfUpdateLeftovers(const std::string& programFolder) {
    // Appended, not "folder + std::string(name)": GCC 12 warns falsely
    // (-Wrestrict) about the insert that form inlines.
    const auto in = [&](std::string_view name) { return std::string(programFolder).append(name); };
    // Removes update.exe, its ".sig" file and the client package file, each only when present.
    DeleteIfThere(in(kUpdaterFile));
    DeleteIfThere(in(kUpdaterFile).append(kSignatureSuffix));
    DeleteIfThere(in(kClientPackageFile));
}

}  // namespace kaldra
