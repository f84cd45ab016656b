/*
 * Accepts the update manifest of the first mirror whose copy passes every check: signature valid
 * under the installation's key, not expired beyond the clock slack, and serial not below the one
 * recorded for the game folder. AskMirror sorts each mirror's outcome into an acceptance, a
 * refusal or a plain absence. AcceptManifest asks the mirrors in order, records a rising serial
 * when the request allows it, and otherwise reports the first real refusal.
 */
#include "update/ManifestGate.h"

#include <vector>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "support/SignatureCheck.h"
#include "update/UnknownPlugins.h"

namespace kaldra {
namespace {

std::string SerialPath(const std::string& gameFolder) {
    return platform::JoinPath(InterfaceFolderOf(gameFolder), kManifestSerialFile);
}

// One mirror's answer: the manifest, or why not and whether the mirror only
// lacked it (another mirror may still have it).
struct MirrorAnswer {
    std::optional<SignedManifest> manifest;
    std::string refusal;
    bool missing = false;
};

// Returns the bytes only when the fetch finished and the file is no larger than kMaxManifestBytes.
// The path is deleted before the fetch, so only this fetch's file is sized and read, and deleted
// after it, so nothing is left behind on any outcome.
std::optional<std::string> FetchSmall(Fetcher& fetcher, const std::string& url,
                                      const std::string& path) {
    platform::DeleteFileAt(path);
    const DownloadResult result = fetcher.Fetch(url, path, true);
    std::optional<std::string> bytes;
    const auto size = platform::FileSize(path);
    if (result == kDownloadDone && size && *size <= kMaxManifestBytes) {
        bytes = platform::ReadWholeFile(path);
    }
    platform::DeleteFileAt(path);
    return bytes;
}

// A mirror with no folder in its address, or one lacking either file, is only missing, and the
// signature is not fetched when the text is absent. Once both files are in hand, each failure is a
// refusal carrying a sentence for the status line.
MirrorAnswer AskMirror(const ManifestRequest& request, Fetcher& fetcher,
                       const std::string& mirrorUrl) {
    const std::string folder = FolderOfUrl(mirrorUrl);
    if (folder.empty()) {
        return {std::nullopt, "", true};
    }
    const auto text = FetchSmall(fetcher, folder + std::string(kManifestFileName),
                                 request.programFolder + std::string(kManifestFileName));
    const auto signature =
        text ? FetchSmall(fetcher, folder + std::string(kManifestSignatureName),
                          request.programFolder + std::string(kManifestSignatureName))
             : std::nullopt;
    if (!text || !signature) {
        return {std::nullopt, "", true};
    }
    switch (VerifyDetachedSignature(*text, *signature, request.settings.manifestPublicKey)) {
        case SignatureStatus::Valid:
            break;
        case SignatureStatus::BadKey:
            return {std::nullopt, "安装设置中的ManifestPublicKey不是有效的公钥", false};
        default:
            return {std::nullopt, "服务器的文件清单签名无效，可能已被篡改，本次不更新", false};
    }
    auto parsed = ParseManifest(*text);
    if (!parsed) {
        // Signed but unreadable: the maker's fault, named for the report.
        return {std::nullopt, "服务器的文件清单无法读取：" + parsed.error(), false};
    }
    // The slack delays expiry: with expires at T, now = T + 86400 still passes and T + 86401 is
    // refused.
    if (request.now > parsed->expires + kManifestClockSlackSeconds) {
        return {std::nullopt,
                "服务器的文件清单已于" + FormatUtcTime(parsed->expires) +
                    "过期，可能是过时的镜像，本次不更新",
                false};
    }
    const std::uint64_t accepted = AcceptedManifestSerial(request.gameFolder);
    // An equal serial passes, so the manifest already accepted may be fetched again.
    if (parsed->serial < accepted) {
        return {std::nullopt,
                "服务器的文件清单（编号" + std::to_string(parsed->serial) +
                    "）比本机已用过的（编号" + std::to_string(accepted) + "）旧，本次不更新",
                false};
    }
    return {std::move(*parsed), "", false};
}

}  // namespace

// An empty value, as when the file or key is absent, gives 0, and "42" gives 42. Any non-digit, a
// sign or space included, counts as damage. So does a value above (UINT64_MAX - 9) / 10 before
// another digit, the bound that keeps value * 10 + 9 from wrapping.
std::uint64_t AcceptedManifestSerial(const std::string& gameFolder) {
    const std::string text = platform::GetPrivateProfileString(
        kManifestSerialSection, kManifestSerialKey, "", 64, SerialPath(gameFolder));
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
            // Damaged: the highest serial, so that nothing older passes.
            return UINT64_MAX;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Mirrors are asked in settings order, empty ones left out, and the first acceptance ends the
// loop. Example: mirror 1 lacks the files and mirror 2 has a bad signature, so mirror 2's refusal
// is returned; had neither mirror had the files, the generic download failure would be returned.
Result<std::shared_ptr<const ManifestCheck>> AcceptManifest(const ManifestRequest& request,
                                                            Fetcher& fetcher) {
    std::vector<std::string> mirrors;
    for (const std::string* url : {&request.settings.mirrorUrl1, &request.settings.mirrorUrl2}) {
        if (!url->empty()) {
            mirrors.push_back(*url);
        }
    }
    std::string refusal;
    for (const std::string& mirror : mirrors) {
        MirrorAnswer answer = AskMirror(request, fetcher, mirror);
        if (answer.manifest) {
            const std::uint64_t serial = answer.manifest->serial;
            // Written only when the serial rises, so accepting the same manifest again writes
            // nothing. The interface folder is made first for a fresh game folder, and a failed
            // write fails the whole acceptance.
            if (request.recordSerial && serial > AcceptedManifestSerial(request.gameFolder)) {
                const std::string interfaceFolder = InterfaceFolderOf(request.gameFolder);
                if (!platform::IsFolder(interfaceFolder)) {
                    platform::CreateFolder(interfaceFolder);
                }
                if (!platform::WritePrivateProfileString(kManifestSerialSection, kManifestSerialKey,
                                                         std::to_string(serial),
                                                         SerialPath(request.gameFolder))) {
                    return Fail("无法记录文件清单的编号：" + SerialPath(request.gameFolder));
                }
            }
            return ManifestCheck::For(std::move(*answer.manifest), request.remote, mirrors);
        }
        if (refusal.empty() && !answer.missing) {
            refusal = answer.refusal;
        }
    }
    return Fail(refusal.empty() ? "无法下载服务器的文件清单，本次不更新" : refusal);
}

}  // namespace kaldra
