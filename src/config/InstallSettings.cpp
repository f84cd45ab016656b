#include "config/InstallSettings.h"

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"

namespace kaldra::install {

std::string InstallSetPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kInstallSetFile);
}

std::string ReadInstallSetting(const std::string& programFolder, std::string_view key) {
    return platform::GetPrivateProfileString(kSection, key, "", 4096,
                                             InstallSetPath(programFolder));
}

int ReadInstallSettingInt(const std::string& programFolder, std::string_view key, int def) {
    return platform::GetPrivateProfileInt(kSection, key, def, InstallSetPath(programFolder));
}

}  // namespace kaldra::install
