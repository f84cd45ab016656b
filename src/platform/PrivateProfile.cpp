#include <mutex>
#include <optional>

#include "platform/File.h"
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

struct ProfileRead {
    ProfileFileState state = ProfileFileState::Missing;
    std::string text;
};

// The file's text, never more than the limit: the size is checked on the
// open file before anything is read, and the read stops at the limit should
// the file grow meanwhile.
ProfileRead ReadProfile(const std::string& file, bool wantText) {
    ProfileRead out;
    if (!PathExists(file)) {
        return out;
    }
    auto handle = File::Open(file, File::Mode::Read);
    const auto info = handle ? handle->Stat() : std::nullopt;
    if (!info || !info->isRegular) {
        out.state = ProfileFileState::Unreadable;
        return out;
    }
    if (info->size > kMaxProfileFileSize) {
        out.state = ProfileFileState::TooLarge;
        return out;
    }
    out.state = ProfileFileState::Ok;
    if (!wantText) {
        return out;
    }
    std::string buffer(1 << 14, '\0');
    for (;;) {
        const auto n = handle->Read(buffer.data(), buffer.size());
        if (n < 0) {
            out.state = ProfileFileState::Unreadable;
            out.text.clear();
            return out;
        }
        if (n == 0) {
            break;
        }
        out.text.append(buffer.data(), static_cast<std::size_t>(n));
        if (out.text.size() > kMaxProfileFileSize) {
            out.state = ProfileFileState::TooLarge;
            out.text.clear();
            return out;
        }
    }
    return out;
}

// The text to look values up in; nullopt when the file gives none.
std::optional<std::string> ReadForLookup(const std::string& file) {
    ProfileRead read = ReadProfile(file, true);
    if (read.state != ProfileFileState::Ok) {
        return std::nullopt;
    }
    return std::move(read.text);
}

// The file's text, "" for a missing file, nullopt when an existing file
// cannot be read or is too large (then nothing may be written over it).
std::optional<std::string> ReadForEdit(const std::string& file) {
    ProfileRead read = ReadProfile(file, true);
    switch (read.state) {
        case ProfileFileState::Missing:
            return std::string();
        case ProfileFileState::Ok:
            return std::move(read.text);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> LookUp(const std::string& text, std::string_view section,
                                  std::string_view key) {
    return profile::FindValue(text, section, key);
}

std::string TextOrDefault(const std::optional<std::string>& value, std::string_view def,
                          std::size_t bufferSize) {
    if (value) {
        return profile::CutToBuffer(*value, bufferSize);
    }
    return profile::CutToBuffer(profile::TrimDefault(def), bufferSize);
}

// An empty value reads like a missing one: the integer read is a text read
// with an empty default.
int IntOrDefault(const std::optional<std::string>& value, int def) {
    if (!value || value->empty()) {
        return def;
    }
    return profile::ParseLeadingInt(*value);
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

ProfileFileState CheckProfileFile(const std::string& file) {
    return ReadProfile(file, false).state;
}

std::optional<std::string> DescribeProfileProblem(const std::string& file) {
    switch (CheckProfileFile(file)) {
        case ProfileFileState::TooLarge:
            return file + " is larger than " + std::to_string(kMaxProfileFileSize) +
                   " bytes; it is not read as a settings file";
        case ProfileFileState::Unreadable:
            return file + " cannot be read";
        default:
            return std::nullopt;
    }
}

ProfileSnapshot ProfileSnapshot::Load(const std::string& file) {
    ProfileRead read;
    {
        std::lock_guard lock(ProfileMutex());
        read = ReadProfile(file, true);
    }
    ProfileSnapshot snapshot;
    snapshot.m_state = read.state;
    snapshot.m_text = std::move(read.text);
    return snapshot;
}

std::string ProfileSnapshot::GetString(std::string_view section, std::string_view key,
                                       std::string_view def, std::size_t bufferSize) const {
    const auto value =
        m_state == ProfileFileState::Ok ? LookUp(m_text, section, key) : std::nullopt;
    return TextOrDefault(value, def, bufferSize);
}

int ProfileSnapshot::GetInt(std::string_view section, std::string_view key, int def) const {
    const auto value =
        m_state == ProfileFileState::Ok ? LookUp(m_text, section, key) : std::nullopt;
    return IntOrDefault(value, def);
}

bool ProfileSnapshot::HasSection(std::string_view section) const {
    return m_state == ProfileFileState::Ok && profile::HasSection(m_text, section);
}

std::vector<std::pair<std::string, std::string>> ProfileSnapshot::Entries(
    std::string_view section) const {
    if (m_state != ProfileFileState::Ok) {
        return {};
    }
    return profile::SectionEntries(m_text, section);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize,
                                    const std::string& file) {
    std::optional<std::string> value;
    {
        std::lock_guard lock(ProfileMutex());
        if (const auto text = ReadForLookup(file)) {
            value = LookUp(*text, section, key);
        }
    }
    return TextOrDefault(value, def, bufferSize);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& file) {
    std::optional<std::string> value;
    {
        std::lock_guard lock(ProfileMutex());
        if (const auto text = ReadForLookup(file)) {
            value = LookUp(*text, section, key);
        }
    }
    return IntOrDefault(value, def);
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
