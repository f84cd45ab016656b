/*
 * Builds the full paths of the client's settings files and reads or writes single keys through the
 * platform profile functions, each call going to the file anew. The IntRead and TextRead records
 * carry section, key, default and buffer size, so callers never repeat them.
 */
#include "config/LocalSettings.h"

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"

namespace kaldra::settings {

std::string GameSetPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kGameSetFile);
}

std::string PartnerSetPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kPartnerSetFile);
}

std::string VerPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kVerFile);
}

std::string UrlInfoPath(const std::string& programFolder) {
    return platform::JoinPath(programFolder, kUrlInfoFile);
}

// verlist.ini hangs off the game folder, not the program folder: gameFolder joined with
// "interface", then the file name.
std::string VerListPath(const std::string& gameFolder) {
    return platform::JoinPath(platform::JoinPath(gameFolder, "interface"), kVerListFile);
}

int ReadInt(const std::string& file, const IntRead& read) {
    return platform::GetPrivateProfileInt(read.key.section, read.key.key, read.def, file);
}

std::string ReadText(const std::string& file, const TextRead& read) {
    return platform::GetPrivateProfileString(read.key.section, read.key.key, read.def, read.buffer,
                                             file);
}

// Integers are stored as their decimal text, so -1 is written as "-1".
bool WriteInt(const std::string& file, const Key& key, int value) {
    return platform::WritePrivateProfileString(key.section, key.key, std::to_string(value), file);
}

bool WriteText(const std::string& file, const Key& key, std::string_view value) {
    return platform::WritePrivateProfileString(key.section, key.key, value, file);
}

}  // namespace kaldra::settings
