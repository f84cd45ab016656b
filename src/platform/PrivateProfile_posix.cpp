/*
 * The profile calls for systems without the Windows profile API, built on the shared reader and
 * text helpers. Each lookup reads the whole file under ProfileMutex and gives the default unless
 * the read comes back Ok. Each edit reads the current text, builds the new text and stores it
 * while holding the lock throughout, so two edits in this process cannot interleave their read and
 * write.
 */
#include <mutex>
#include <optional>

#include "platform/PrivateProfile.h"
#include "platform/ProfileFile.h"
#include "platform/ProfileText.h"

// Without the profile API: our own reader and writer, with its semantics.
namespace kaldra::platform {
namespace {

// Each call reads the whole file for one key; ProfileSnapshot serves several keys from one read.
std::optional<std::string> LookUp(const std::string& file, std::string_view section,
                                  std::string_view key) {
    std::lock_guard lock(profile::ProfileMutex());
    profile::ProfileRead read = profile::ReadProfile(file, true);
    if (read.state != ProfileFileState::Ok) {
        return std::nullopt;
    }
    return profile::FindValue(read.text, section, key);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize,
                                    const std::string& file) {
    return profile::TextOrDefault(LookUp(file, section, key), def, bufferSize);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& file) {
    return profile::IntOrDefault(LookUp(file, section, key), def);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file) {
    std::lock_guard lock(profile::ProfileMutex());
    const auto text = profile::ReadForEdit(file);
    if (!text) {
        return false;
    }
    // SetValue gives no text when it refuses the edit, and then nothing is written.
    const auto edited = profile::SetValue(*text, section, key, value);
    if (!edited) {
        return false;
    }
    return profile::StoreProfile(file, *text, *edited);
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file) {
    std::lock_guard lock(profile::ProfileMutex());
    const auto text = profile::ReadForEdit(file);
    if (!text) {
        return false;
    }
    // If RemoveKey leaves the text as it was, StoreProfile succeeds without writing, so deleting
    // an absent key returns true.
    return profile::StoreProfile(file, *text, profile::RemoveKey(*text, section, key));
}

bool DeletePrivateProfileSection(std::string_view section, const std::string& file) {
    std::lock_guard lock(profile::ProfileMutex());
    const auto text = profile::ReadForEdit(file);
    if (!text) {
        return false;
    }
    // A missing file reads as empty text, so deleting a section from it succeeds and creates no
    // file.
    return profile::StoreProfile(file, *text, profile::RemoveSection(*text, section));
}

}  // namespace kaldra::platform
