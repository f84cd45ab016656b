#include <mutex>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/ProfileText.h"

namespace kaldra::platform {
namespace {

// Windows serialises all profile calls of a process; without the same, two
// threads writing one file would each rewrite it from the old text and one
// change would be lost.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

// The file's text, "" for a missing file, nullopt when an existing file
// cannot be read (then nothing may be written over it).
std::optional<std::string> ReadForEdit(const std::string& file) {
    if (!PathExists(file)) {
        return std::string();
    }
    if (!FileExists(file)) {
        return std::nullopt;
    }
    return ReadWholeFile(file);
}

bool Store(const std::string& file, const std::string& before, const std::string& after) {
    if (after == before) {
        return true;
    }
    if (FileExists(file) && IsReadOnly(file)) {
        return false;
    }
    return WriteFileAtomically(file, after);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize,
                                    const std::string& file) {
    std::optional<std::string> value;
    {
        std::lock_guard lock(ProfileMutex());
        if (const auto text = ReadWholeFile(file)) {
            value = profile::FindValue(*text, section, key);
        }
    }
    if (value) {
        return profile::CutToBuffer(*value, bufferSize);
    }
    return profile::CutToBuffer(profile::TrimDefault(def), bufferSize);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& file) {
    std::optional<std::string> value;
    {
        std::lock_guard lock(ProfileMutex());
        if (const auto text = ReadWholeFile(file)) {
            value = profile::FindValue(*text, section, key);
        }
    }
    // An empty value reads like a missing one: the integer read is a text
    // read with an empty default.
    if (!value || value->empty()) {
        return def;
    }
    return profile::ParseLeadingInt(*value);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file) {
    std::lock_guard lock(ProfileMutex());
    const auto text = ReadForEdit(file);
    if (!text) {
        return false;
    }
    const auto edited = profile::SetValue(*text, section, key, value);
    if (!edited) {
        return false;
    }
    return Store(file, *text, *edited);
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file) {
    std::lock_guard lock(ProfileMutex());
    const auto text = ReadForEdit(file);
    if (!text) {
        return false;
    }
    return Store(file, *text, profile::RemoveKey(*text, section, key));
}

bool DeletePrivateProfileSection(std::string_view section, const std::string& file) {
    std::lock_guard lock(ProfileMutex());
    const auto text = ReadForEdit(file);
    if (!text) {
        return false;
    }
    return Store(file, *text, profile::RemoveSection(*text, section));
}

}  // namespace kaldra::platform
