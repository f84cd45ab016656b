/*
 * Shared reading and storing behind the profile functions and the snapshot. ReadProfile sorts a
 * settings file into a state and, when asked, loads its bytes. The edit helpers turn that state
 * into text to edit and write back only text that differs. ProfileSnapshot takes one read under
 * ProfileMutex, keeps the state and text, and answers each lookup from that copy. Any state other
 * than Ok makes every lookup give its default.
 */
#include "platform/PrivateProfile.h"

#include <mutex>
#include <optional>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/ProfileText.h"

namespace kaldra::platform {
namespace profile {

// A function-local static is built on its first call, so the mutex exists before any caller locks
// it, whatever order other statics start in.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

// A path that does not exist returns out as first built, with no text read.
ProfileRead ReadProfile(const std::string& file, bool wantText) {
    ProfileRead out;
    if (!PathExists(file)) {
        return out;
    }
    auto handle = File::Open(file, File::Mode::Read);
    const auto info = handle ? handle->Stat() : std::nullopt;
    // A failed open or stat counts as Unreadable, and so does a folder or device, since isRegular
    // is false for those.
    if (!info || !info->isRegular) {
        out.state = ProfileFileState::Unreadable;
        return out;
    }
    // The size from stat is checked before any byte is read, so an oversized file costs no read.
    if (info->size > kMaxProfileFileSize) {
        out.state = ProfileFileState::TooLarge;
        return out;
    }
    out.state = ProfileFileState::Ok;
    if (!wantText) {
        return out;
    }
    // Reads go in 16384-byte chunks (1 << 14).
    std::string buffer(1 << 14, '\0');
    for (;;) {
        const auto n = handle->Read(buffer.data(), buffer.size());
        // A read error midway drops the partial text, so no caller sees half a file.
        if (n < 0) {
            out.state = ProfileFileState::Unreadable;
            out.text.clear();
            return out;
        }
        if (n == 0) {
            break;
        }
        out.text.append(buffer.data(), static_cast<std::size_t>(n));
        // Checked again while reading because the file can grow after the stat. A file of
        // 1,000,000 bytes at stat that has grown to 1,100,000 turns TooLarge once the text passes
        // 1,048,576 bytes.
        if (out.text.size() > kMaxProfileFileSize) {
            out.state = ProfileFileState::TooLarge;
            out.text.clear();
            return out;
        }
    }
    return out;
}

// A missing file edits as empty text, so a write creates it. TooLarge and Unreadable give nullopt,
// and the edit is refused.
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

std::string TextOrDefault(const std::optional<std::string>& value, std::string_view def,
                          std::size_t bufferSize) {
    // A key that was found keeps its own value, even an empty one; only a missing key falls back
    // to def.
    if (value) {
        return CutToBuffer(*value, bufferSize);
    }
    return CutToBuffer(TrimDefault(def), bufferSize);
}

int IntOrDefault(const std::optional<std::string>& value, int def) {
    // An empty value gives def here, the same as a missing key.
    if (!value || value->empty()) {
        return def;
    }
    return ParseLeadingInt(*value);
}

bool StoreProfile(const std::string& file, const std::string& before, const std::string& after) {
    // Unchanged text writes nothing and still succeeds, even on a read-only file.
    if (after == before) {
        return true;
    }
    if (FileExists(file) && IsReadOnly(file)) {
        return false;
    }
    return WriteFileAtomically(file, after);
}

}  // namespace profile

ProfileFileState CheckProfileFile(const std::string& file) {
    // Only opens and stats the file; its text is never read.
    return profile::ReadProfile(file, false).state;
}

std::optional<std::string> DescribeProfileProblem(const std::string& file) {
    switch (CheckProfileFile(file)) {
        case ProfileFileState::TooLarge:
            return file + " is larger than " + std::to_string(kMaxProfileFileSize) +
                   " bytes; it is not read as a settings file";
        case ProfileFileState::Unreadable:
            return file + " cannot be read";
        // Missing and Ok both give nullopt.
        default:
            return std::nullopt;
    }
}

// The snapshot reads with our own reader on every system: one read of the
// file answers many lookups, which the one-key-a-call profile API cannot.
ProfileSnapshot ProfileSnapshot::Load(const std::string& file) {
    profile::ProfileRead read;
    {
        // The lock is held only for the read; the snapshot is built after it is released.
        std::lock_guard lock(profile::ProfileMutex());
        read = profile::ReadProfile(file, true);
    }
    ProfileSnapshot snapshot;
    snapshot.m_state = read.state;
    snapshot.m_text = std::move(read.text);
    return snapshot;
}

std::string ProfileSnapshot::GetString(std::string_view section, std::string_view key,
                                       std::string_view def, std::size_t bufferSize) const {
    const auto value =
        m_state == ProfileFileState::Ok ? profile::FindValue(m_text, section, key) : std::nullopt;
    return profile::TextOrDefault(value, def, bufferSize);
}

int ProfileSnapshot::GetInt(std::string_view section, std::string_view key, int def) const {
    const auto value =
        m_state == ProfileFileState::Ok ? profile::FindValue(m_text, section, key) : std::nullopt;
    return profile::IntOrDefault(value, def);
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

}  // namespace kaldra::platform
