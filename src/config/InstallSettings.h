#pragma once
// The installation settings file beside the program: deployment values the
// maker chooses (mirrors, probe addresses, keys). Read-only for the client;
// the maker's tools write it. Every key of it is named here.

#include <string>
#include <string_view>

#include "support/Result.h"

namespace kaldra::install {

inline constexpr std::string_view kInstallSetFile = "InstallSet.ini";
inline constexpr std::string_view kSection = "Install";

// Remote settings mirrors (full URLs of kaldra-morvikcj/inf/URLInfo.dat).
inline constexpr std::string_view kMirrorUrl1 = "MirrorUrl1";
inline constexpr std::string_view kMirrorUrl2 = "MirrorUrl2";
// File cipher key of the server version lists.
inline constexpr std::string_view kPluginListKey = "PluginListKey";
// Cipher key of the saved login password.
inline constexpr std::string_view kSavedPasswordKey = "SavedPasswordKey";
// Ed25519 public key (hex) that signs update.exe and the scanner package.
inline constexpr std::string_view kUpdateSigningKey = "UpdateSigningKey";
// Ed25519 public key (hex) that signs the server's manifest; when set, no
// update goes on without a valid, current manifest.
inline constexpr std::string_view kManifestPublicKey = "ManifestPublicKey";
// Pause in ms before each piece the download engine writes (default 10).
inline constexpr std::string_view kDownloadPieceDelay = "DownloadPieceDelayMs";
// Bounds of every download (defaults in net/CHttpDownloader.h): the lowest
// speed in bytes per second and the seconds it is averaged over, the resumes
// after broken bodies, the largest file in megabytes.
inline constexpr std::string_view kDownloadLowSpeedBytes = "DownloadLowSpeedBytes";
inline constexpr std::string_view kDownloadLowSpeedSeconds = "DownloadLowSpeedSeconds";
inline constexpr std::string_view kDownloadMaxResumes = "DownloadMaxResumes";
inline constexpr std::string_view kDownloadMaxFileMegabytes = "DownloadMaxFileMegabytes";
// Latency probe addresses: two per line.
inline constexpr std::string_view kProbeTelecom1 = "ProbeTelecom1";
inline constexpr std::string_view kProbeTelecom2 = "ProbeTelecom2";
inline constexpr std::string_view kProbeNetcom1 = "ProbeNetcom1";
inline constexpr std::string_view kProbeNetcom2 = "ProbeNetcom2";
// The scanner package address.
inline constexpr std::string_view kScannerPackageUrl = "ScannerPackageUrl";
// The maker's home page and forum, linked from the main form when the remote
// settings are missing.
inline constexpr std::string_view kHomePageUrl = "HomePageUrl";
inline constexpr std::string_view kForumPageUrl = "ForumPageUrl";
// The maker's feedback page and support chat group, named by the notice
// shown when the client cannot update.
inline constexpr std::string_view kFeedbackUrl = "FeedbackUrl";
inline constexpr std::string_view kSupportGroup = "SupportGroup";

std::string InstallSetPath(const std::string& programFolder);
// Whether the file can name the remote settings mirrors; the error is a
// sentence naming the file and what is missing (no file, no [Install]
// section, no mirror key, too large or unreadable).
Status CheckInstallSettings(const std::string& programFolder);
// The value of a key, "" when missing.
std::string ReadInstallSetting(const std::string& programFolder, std::string_view key);
int ReadInstallSettingInt(const std::string& programFolder, std::string_view key, int def);

}  // namespace kaldra::install
