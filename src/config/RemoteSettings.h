#pragma once
// The maker's remote settings: one text slot of at most 511 characters per
// key of the "URLInfo" section, empty until read.

#include <map>
#include <string>
#include <string_view>

namespace kaldra {

inline constexpr std::size_t kRemoteSlotMax = 511;

struct RemoteSettings {
    std::map<std::string, std::string, std::less<>> slots;
    // VERSION_URL formatted with 9 instead of the partner number.
    std::string versionUrl9;

    // The slot of a key, "" when missing.
    const std::string& Get(std::string_view key) const {
        static const std::string empty;
        const auto it = slots.find(key);
        return it == slots.end() ? empty : it->second;
    }
};

namespace remote {

inline constexpr std::string_view kSection = "URLInfo";

inline constexpr std::string_view kDownloadText = "DOWNLOAD_TEXT";
inline constexpr std::string_view kUpdateUrl = "UPDATE_URL";
inline constexpr std::string_view kSoftDownloadUrl = "SOFT_DOWNLOAD_URL";
inline constexpr std::string_view kSoftVersion = "SOFT_VERSION";
inline constexpr std::string_view kPluginInfoUrl = "PLUGINFO_URL";
inline constexpr std::string_view kPluginInfoUrl1 = "PLUGINFO_URL_1";
inline constexpr std::string_view kDownloadUrl2 = "DOWNLOAD_URL_2";
inline constexpr std::string_view kDownloadUrl2_1 = "DOWNLOAD_URL_2_1";
inline constexpr std::string_view kDownloadUrl3 = "DOWNLOAD_URL_3";
inline constexpr std::string_view kDownloadUrl3_1 = "DOWNLOAD_URL_3_1";
inline constexpr std::string_view kVersionUrl = "VERSION_URL";
inline constexpr std::string_view kHomeUrl = "HOME_URL";
inline constexpr std::string_view kInformationUrl = "INFORMATION_URL";
inline constexpr std::string_view kForumUrl = "FORUM_URL";
inline constexpr std::string_view kHelpUrl = "HELP_URL";
inline constexpr std::string_view kNoWeb = "NO_WEB";
inline constexpr std::string_view kAdWeb = "AD_WEB";
inline constexpr std::string_view kPlugHomeWeb = "PLUG_HOME_WEB";
inline constexpr std::string_view kMapFilesMd5 = "KALDRAMAP_FILES_MD5";
inline constexpr std::string_view kScannerDownloadUrl = "MORVIKBK_DOWNLOAD_URL";
inline constexpr std::string_view kScannerName = "MORVIKBKNAME";
inline constexpr std::string_view kLicenceUrl = "XIEYI_URL";
inline constexpr std::string_view kScannerVersion = "MORVIKBK_VERSION";
inline constexpr std::string_view kAccountDomain = "MYMACRO_BIZ_BUILD_DOMAIN";
inline constexpr std::string_view kUserLoginPath = "URL_USER_LOGIN";
inline constexpr std::string_view kDataPostPath = "URL_DATA_POST";
inline constexpr std::string_view kUserRegisterUrl = "URL_USER_REGISTER";

struct KeyInfo {
    std::string_view name;
    // Holds one integer placeholder filled with the partner number.
    bool partner;
};

// Every key in the order it is read.
inline constexpr KeyInfo kKeys[] = {
    {kDownloadText, false},
    {kUpdateUrl, false},
    {kSoftDownloadUrl, false},
    {kSoftVersion, false},
    {kPluginInfoUrl, false},
    {kPluginInfoUrl1, true},
    {kDownloadUrl2, false},
    {kDownloadUrl2_1, false},
    {kDownloadUrl3, false},
    {kDownloadUrl3_1, false},
    {kVersionUrl, true},
    {kHomeUrl, false},
    {kInformationUrl, true},
    {kForumUrl, true},
    {kHelpUrl, true},
    {kNoWeb, false},
    {kAdWeb, true},
    {kPlugHomeWeb, false},
    {kMapFilesMd5, false},
    {kScannerDownloadUrl, false},
    {kScannerName, false},
    {kLicenceUrl, false},
    {kScannerVersion, false},
    {kAccountDomain, false},
    {kUserLoginPath, false},
    {kDataPostPath, false},
    {kUserRegisterUrl, false},
};

// The number that fills VERSION_URL's second slot.
inline constexpr int kVersionListNumber = 9;

}  // namespace remote

// Puts number in place of the first "%d" of a server-supplied pattern. Every
// other '%' sequence ("%s", "%n", "%%", ...) stays as text: the pattern comes
// from the network and must never act as a printf format.
std::string FillNumberPattern(std::string_view pattern, int number);

// Reads ProgramFolder + "URLInfo.ini" into settings, filling partner keys
// with the number from PartnerSet.ini, then deletes the file. A missing
// file leaves every slot empty.
void ReadRemoteSettings(const std::string& programFolder, RemoteSettings& settings);

}  // namespace kaldra
