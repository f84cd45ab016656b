/*
 * Locates InstallSet.ini in the program folder and reads its [Install] section.
 * CheckInstallSettings tests up front that the file can name a remote settings mirror, while the
 * two readers fetch single keys straight from the file with their own defaults.
 */
#include "config/InstallSettings.h"

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"

namespace kaldra::install {

std::string InstallSetPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kInstallSetFile);
}

Status CheckInstallSettings(const std::string& programFolder) {
    const std::string path = InstallSetPath(programFolder);
    // One snapshot serves every check below, so the file's state, its section and both mirror keys
    // come from the same read.
    const platform::ProfileSnapshot file = platform::ProfileSnapshot::Load(path);
    switch (file.State()) {
        case platform::ProfileFileState::Missing:
            return Fail("the installation settings file " + path +
                        " is missing; it names the mirrors of the remote settings");
        case platform::ProfileFileState::Ok:
            break;
        // Any state other than Missing or Ok gets the platform's description of the problem, or a
        // generic sentence when it has none.
        default:
            return Fail(platform::DescribeProfileProblem(path).value_or(path + " cannot be read"));
    }
    if (!file.HasSection(kSection)) {
        return Fail(path + " has no [" + std::string(kSection) + "] section");
    }
    // One mirror is enough: the check fails only when both keys are empty.
    if (file.GetString(kSection, kMirrorUrl1, "", 4096).empty() &&
        file.GetString(kSection, kMirrorUrl2, "", 4096).empty()) {
        return Fail(path + " names no mirror: " + std::string(kMirrorUrl1) + " and " +
                    std::string(kMirrorUrl2) + " are missing in [" + std::string(kSection) + "]");
    }
    return {};
}

std::string ReadInstallSetting(const std::string& programFolder, std::string_view key) {
    return platform::GetPrivateProfileString(kSection, key, "", 4096,
                                             InstallSetPath(programFolder));
}

int ReadInstallSettingInt(const std::string& programFolder, std::string_view key, int def) {
    return platform::GetPrivateProfileInt(kSection, key, def, InstallSetPath(programFolder));
}

}  // namespace kaldra::install
