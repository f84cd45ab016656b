#pragma once
// The client's own settings files, their sections and keys, and the default
// each reader applies when a key is missing. Readers differ on purpose (the
// main form reads AutoUpdate as -1, the settings pages as 1), so every read is
// named by who reads it and its default is written here once.

#include <string>
#include <string_view>

#include "platform/PrivateProfile.h"

namespace kaldra::settings {

// File names joined to ProgramFolder (verlist.ini lives in the interface
// folder instead).
inline constexpr std::string_view kGameSetFile = "GameSet.ini";
inline constexpr std::string_view kPartnerSetFile = "PartnerSet.ini";
inline constexpr std::string_view kVerFile = "ver.ini";
inline constexpr std::string_view kUrlInfoFile = "URLInfo.ini";
inline constexpr std::string_view kVerListFile = "verlist.ini";
inline constexpr std::string_view kVerListSection = "PlugVersionInfo";

struct Key {
    std::string_view section;
    std::string_view key;
};

// An integer key as one reader reads it.
struct IntRead {
    Key key;
    int def;
};

// A text key as one reader reads it: buffer size in bytes.
struct TextRead {
    Key key;
    std::string_view def;
    std::size_t buffer;
};

// GameSet.ini keys.
inline constexpr Key kIsRun{"Upload", "IsRun"};
inline constexpr Key kPathType{"Path", "PathType"};
inline constexpr Key kPathText{"Path", "PathText"};
inline constexpr Key kAutoUpdate{"Update", "AutoUpdate"};
inline constexpr Key kEveryDay{"Update", "EveryDay"};
inline constexpr Key kAutoRun{"Update", "AutoRun"};
inline constexpr Key kServer{"Update", "Server"};
// How many downloads of an update run go on at once; 1 is one at a time.
inline constexpr Key kParallelDownloads{"Update", "ParallelDownloads"};
// 0: every download request says "Connection: close" and no connection is
// kept between files; otherwise each lane keeps its connection.
inline constexpr Key kKeepAlive{"Update", "KeepAlive"};
// How many update sessions stay for an undo; 0 keeps none.
inline constexpr Key kKeepSessions{"Update", "KeepSessions"};
// Download rate caps in KiB/s over all lanes (0: none); the second while the
// game runs and the player let an update go ahead.
inline constexpr Key kMaxRateKiB{"Update", "MaxRateKiB"};
inline constexpr Key kPlayingRateKiB{"Update", "PlayingRateKiB"};
inline constexpr std::string_view kUpdatePlugSection = "UpdatePlug";
// Plugins the client leaves alone: after an undo until the server has a newer
// version than the one undone, or by the player's choice.
inline constexpr std::string_view kHeldPluginsSection = "HeldPlugins";
// Isolated add-ons the player took back: they count as known from then on.
inline constexpr std::string_view kKeptAddonsSection = "KeptAddons";
inline constexpr Key kOtherPlug{"OtherPlug", "Value"};
inline constexpr Key kIsTips{"Exit", "IsTips"};
inline constexpr Key kFastCheck{"BKSafe", "FastCheck"};
inline constexpr Key kAutoUpload{"BKSafe", "AutoUpload"};
inline constexpr Key kAutoLogin{"Login", "AutoLogin"};
inline constexpr Key kLastUserName{"Login", "LastUserName"};
inline constexpr Key kLastUserPwd{"Login", "LastUserPwd"};
// PartnerSet.ini
inline constexpr Key kPartners{"PartnerSet", "Partners"};
// ver.ini
inline constexpr Key kVerBuild{"u", "v"};
inline constexpr Key kVerScannerCount{"MMCS", "MMCS"};

// Reads, named by reader.
inline constexpr IntRead kStartupIsRun{kIsRun, -1};
inline constexpr IntRead kMainFormPathType{kPathType, 0};
inline constexpr IntRead kPagesPathType{kPathType, 0};
inline constexpr IntRead kLaunchPathType{kPathType, -1};
inline constexpr TextRead kMainFormPathText{kPathText, "", 512};
inline constexpr TextRead kLaunchPathText{kPathText, "", 512};
inline constexpr TextRead kPagesPathText{kPathText, "", 260};
inline constexpr IntRead kMainFormAutoUpdate{kAutoUpdate, -1};
inline constexpr IntRead kPagesAutoUpdate{kAutoUpdate, 1};
inline constexpr IntRead kMainFormEveryDay{kEveryDay, -1};
inline constexpr IntRead kPagesEveryDay{kEveryDay, 0};
inline constexpr IntRead kMainFormAutoRun{kAutoRun, -1};
inline constexpr IntRead kPagesAutoRun{kAutoRun, 0};
inline constexpr IntRead kServerLine{kServer, 0};  // version lists and update run
inline constexpr IntRead kRunParallelDownloads{kParallelDownloads, 4};
inline constexpr IntRead kRunKeepSessions{kKeepSessions, 3};
inline constexpr IntRead kRunKeepAlive{kKeepAlive, 1};
inline constexpr IntRead kPagesServer{kServer, 0};
inline constexpr IntRead kRunMaxRateKiB{kMaxRateKiB, 0};
inline constexpr IntRead kRunPlayingRateKiB{kPlayingRateKiB, 0};
inline constexpr IntRead kPagesMaxRateKiB{kMaxRateKiB, 0};
inline constexpr IntRead kPagesPlayingRateKiB{kPlayingRateKiB, 0};
inline constexpr int kUpdatePlugDefault = -1;  // both readers: lists and selection dialog
inline constexpr IntRead kUnknownPluginPolicy{kOtherPlug, -1};
inline constexpr IntRead kPagesUnknownPluginPolicy{kOtherPlug, 0};
inline constexpr IntRead kFrameIsTips{kIsTips, -1};
inline constexpr IntRead kPagesIsTips{kIsTips, 1};
inline constexpr IntRead kScannerFastCheck{kFastCheck, 1};
inline constexpr IntRead kScannerAutoUpload{kAutoUpload, 1};
inline constexpr IntRead kPagesFastCheck{kFastCheck, 1};
inline constexpr IntRead kPagesAutoUpload{kAutoUpload, 1};
inline constexpr IntRead kLoginAutoLogin{kAutoLogin, 0};
inline constexpr IntRead kSideActionsAutoLogin{kAutoLogin, 0};
inline constexpr TextRead kLoginLastUserName{kLastUserName, "", 1024};
inline constexpr TextRead kLoginLastUserPwd{kLastUserPwd, "", 1024};
inline constexpr IntRead kPartnerNumber{kPartners, 0};
// The menu's scanner counter: at most 19 characters, parsed by the caller
// (missing or not numeric counts as 0).
inline constexpr TextRead kMenuScannerCount{kVerScannerCount, "", 20};
// verlist.ini: installed version of a plugin, by folder name.
inline constexpr int kInstalledVersionDefault = -1;
inline constexpr std::size_t kDefaultTextBuffer = 512;

// Full paths of the client's files.
std::string GameSetPath(const std::string& programFolder);
std::string PartnerSetPath(const std::string& programFolder);
std::string VerPath(const std::string& programFolder);
std::string UrlInfoPath(const std::string& programFolder);
// gameFolder + "/interface/verlist.ini"
std::string VerListPath(const std::string& gameFolder);

int ReadInt(const std::string& file, const IntRead& read);
std::string ReadText(const std::string& file, const TextRead& read);
bool WriteInt(const std::string& file, const Key& key, int value);
bool WriteText(const std::string& file, const Key& key, std::string_view value);

// One read of a settings file for an operation that needs several of its
// keys (a key per plugin, or the form's start-up values).
class Snapshot {
public:
    explicit Snapshot(const std::string& file) : m_profile(platform::ProfileSnapshot::Load(file)) {}
    int ReadInt(const IntRead& read) const {
        return m_profile.GetInt(read.key.section, read.key.key, read.def);
    }
    std::string ReadText(const TextRead& read) const {
        return m_profile.GetString(read.key.section, read.key.key, read.def, read.buffer);
    }
    platform::ProfileFileState State() const { return m_profile.State(); }
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const {
        return m_profile.Entries(section);
    }

private:
    platform::ProfileSnapshot m_profile;
};

}  // namespace kaldra::settings
