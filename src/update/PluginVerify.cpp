/*
 * Compares the plugins that verlist.ini records as installed with an accepted manifest and
 * reports, per plugin, which unpacked files are modified, missing or extra. VerifyInstalledPlugins
 * does the comparison. VerifyAgainstServer first reads the run settings and accepts a manifest
 * without recording its serial. ForgetPluginVersions then resets the recorded version of each
 * plugin that needs files, so the next update plans it.
 */
#include "update/PluginVerify.h"

#include <algorithm>
#include <set>

#include "config/LocalSettings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "update/DownloadItems.h"
#include "update/ItemCheck.h"
#include "update/ManifestGate.h"
#include "update/RunSettings.h"
#include "update/UnknownPlugins.h"

namespace kaldra {
namespace {

// A key verlist.ini cannot hold as a value: tells "missing" from any version.
constexpr std::string_view kNoRecord = "\x01";

// The lookup's default is the marker itself, so getting it back means the key is absent. An empty
// value still counts as installed.
bool IsInstalled(const std::string& verList, const std::string& folder) {
    return platform::GetPrivateProfileString(settings::kVerListSection, folder, kNoRecord, 64,
                                             verList) != kNoRecord;
}

// The unpacked files of a plugin's archives: "<id>/" starts their names.
std::vector<const ManifestFile*> FilesOf(const SignedManifest& manifest,
                                         const ManifestPlugin& plugin) {
    // The trailing slash keeps plugin 1 from claiming the files of plugin 12, and rfind at
    // position 0 tests only the start of the path.
    const std::string prefix = std::to_string(plugin.id) + "/";
    std::vector<const ManifestFile*> out;
    for (const auto& [path, file] : manifest.lineFiles) {
        if (path.rfind(prefix, 0) == 0) {
            for (const ManifestFile& entry : file.unpacked) {
                out.push_back(&entry);
            }
        }
    }
    return out;
}

std::string Slashed(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

bool VerifyReport::AllIntact() const {
    return std::all_of(plugins.begin(), plugins.end(),
                       [](const PluginDifferences& plugin) { return plugin.Intact(); });
}

VerifyReport VerifyInstalledPlugins(const std::string& gameFolder, const SignedManifest& manifest) {
    const std::string interfaceFolder = InterfaceFolderOf(gameFolder);
    const std::string verList = settings::VerListPath(gameFolder);
    VerifyReport report;
    // Every file an installed plugin puts anywhere: a "..\" file of one
    // plugin lies in another's folder and is no extra there.
    std::set<std::string> expected;
    // The first pass fills expected completely before the second pass walks any folder, because
    // the walk of an early plugin needs the files of later ones.
    std::vector<const ManifestPlugin*> installed;
    for (const ManifestPlugin& plugin : manifest.plugins) {
        if (!IsInstalled(verList, plugin.folder)) {
            continue;
        }
        installed.push_back(&plugin);
        for (const ManifestFile* file : FilesOf(manifest, plugin)) {
            expected.insert(Slashed(platform::GbkToUtf8(file->path)));
        }
    }
    for (const ManifestPlugin* plugin : installed) {
        PluginDifferences differences;
        differences.folder = plugin->folder;
        for (const ManifestFile* file : FilesOf(manifest, *plugin)) {
            const std::string shown = Slashed(platform::GbkToUtf8(file->path));
            const auto path = UnpackedPath(interfaceFolder, file->path);
            // A file whose unpacked path cannot be formed counts as missing, as does one not on
            // disk; only a present file has its bytes checked.
            if (!path || !platform::FileExists(*path)) {
                differences.missing.push_back(shown);
            } else if (!CheckFileAgainst(*path, *file)) {
                differences.modified.push_back(shown);
            }
        }
        // Without a folder name for the plugin, no extras are looked for. The walk enters dot
        // folders but not folder links. Each path is made relative to interface, with "/" between
        // parts, so that it compares with the entries of expected.
        const auto folder = PluginFolderName(plugin->folder);
        if (folder) {
            const std::string root = platform::JoinPath(interfaceFolder, *folder);
            WalkRules rules;
            rules.dotFolders = true;
            rules.folderLinks = false;
            WalkFiles(root, rules, [&](const std::string& path, const platform::DirEntry&) {
                std::string below = *folder + path.substr(root.size());
                below = Slashed(below);
                if (platform::kPathSeparator != '/') {
                    std::replace(below.begin(), below.end(), platform::kPathSeparator, '/');
                }
                if (!expected.count(below)) {
                    differences.extra.push_back(below);
                }
            });
        }
        // Sorted so each list comes out in name order, whatever order the walk took.
        for (auto* list : {&differences.modified, &differences.missing, &differences.extra}) {
            std::sort(list->begin(), list->end());
        }
        report.plugins.push_back(std::move(differences));
    }
    return report;
}

Result<VerifyReport> VerifyAgainstServer(const std::string& programFolder,
                                         const std::string& gameFolder,
                                         const RemoteSettings& remote, Fetcher& fetcher) {
    const RunSettings settings = ReadRunSettings(programFolder);
    if (settings.manifestPublicKey.empty()) {
        return Fail("安装设置中没有ManifestPublicKey，无法校验插件文件");
    }
    // Verifying moves no serial: only an update accepts a manifest.
    const ManifestRequest request{
        programFolder, gameFolder, settings, remote, platform::CurrentUnixTime(), false};
    // With recordSerial false, a manifest with a higher serial is used, but the kept serial stays
    // as it was.
    const auto accepted = AcceptManifest(request, fetcher);
    if (!accepted) {
        return Fail(accepted.error());
    }
    return VerifyInstalledPlugins(gameFolder, (*accepted)->Manifest());
}

// Only plugins with modified or missing files are reset; a plugin with extras alone keeps its
// version. The first failed write returns false, and the resets written before it remain.
bool ForgetPluginVersions(const std::string& gameFolder, const VerifyReport& report) {
    const std::string verList = settings::VerListPath(gameFolder);
    for (const PluginDifferences& plugin : report.plugins) {
        // Version 0 is older than any the server lists: the plan takes it.
        if (plugin.NeedsFetch() && !platform::WritePrivateProfileString(
                                       settings::kVerListSection, plugin.folder, "0", verList)) {
            return false;
        }
    }
    return true;
}

}  // namespace kaldra
