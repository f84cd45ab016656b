#include <windows.h>
// <windows.h> maps these names to its A or W forms; ours keep their own.
#undef GetPrivateProfileString
#undef GetPrivateProfileInt
#undef WritePrivateProfileString

#include <functional>
#include <mutex>
#include <optional>

#include "platform/FileNaming.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/ProfileFile.h"
#include "platform/ProfileText.h"
#include "platform/Win32Text.h"

// The system's own profile functions. Around them, what they lack: the size
// guard, refusing names and values that would not read back as written, and
// an edit that reaches the settings file whole or not at all (the API
// rewrites the file in place; a kill midway would leave half of it).
namespace kaldra::platform {
namespace {

// The API reads a file without a byte order mark in the system's ANSI code
// page; our bytes go the same way, so names and values meet in the file's
// own encoding (GBK on the players' Windows).
std::wstring FromAnsi(std::string_view bytes) {
    return win32::WideFromAnsi(bytes);
}

std::string ToAnsi(std::wstring_view wide) {
    return win32::AnsiFromWide(wide);
}

// A NUL would end the name early and the call would look up another one.
bool HasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// A file the size guard turns away answers every default, as on Linux.
bool Readable(const std::string& file) {
    const ProfileFileState state = profile::ReadProfile(file, false).state;
    return state == ProfileFileState::Ok || state == ProfileFileState::Missing;
}

// The API edits a private copy beside the file; the result replaces the file
// through our atomic write, and an edit that changes nothing writes nothing.
// Whether the key reads as present: the two defaults cannot both come back.
bool KeyPresent(const std::wstring& section, const std::wstring& key, const wchar_t* path) {
    for (const wchar_t* probe : {L"\x01", L"\x02"}) {
        wchar_t value[4] = {};
        ::GetPrivateProfileStringW(section.c_str(), key.c_str(), probe, value, 4, path);
        if (std::wstring_view(value) != probe) {
            return true;
        }
    }
    return false;
}

// A delete removes one copy of a key or section; a hand-edited file may hold
// more, and what was deleted must read as missing afterwards, so a delete
// repeats while `more` says so and the text still changes.
using Leftover = std::function<bool(const wchar_t*)>;

bool EditThroughApi(const std::string& file, const std::function<BOOL(const wchar_t*)>& edit,
                    const Leftover& more = nullptr) {
    const auto before = profile::ReadForEdit(file);
    if (!before) {
        return false;
    }
    const bool existed = FileExists(file);
    if (existed && IsReadOnly(file)) {
        return false;
    }
    const std::string copy = TempNameBeside(file);
    if (existed && !WriteFileAtomically(copy, *before, FlushBeforeRename::No)) {
        return false;
    }
    const std::wstring copyPath = win32::WidePath(copy);
    const auto editOnce = [&] {
        const bool ok = edit(copyPath.c_str()) != 0;
        // All null: the API writes out whatever it still holds of that file.
        ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, copyPath.c_str());
        return ok;
    };
    const bool edited = editOnce();
    std::optional<std::string> after = ReadWholeFile(copy);
    for (int i = 0; edited && after && more && more(copyPath.c_str()) && i < 64; ++i) {
        editOnce();
        std::optional<std::string> again = ReadWholeFile(copy);
        if (again == after) {
            break;
        }
        after = std::move(again);
    }
    DeleteFileAt(copy);
    if (!edited) {
        return false;
    }
    if (!after) {
        // No copy to take: fine for a missing file the edit left missing.
        return !existed;
    }
    return profile::StoreProfile(file, *before, *after);
}

// The whole value (or the default, as the API trims it). The API counts its
// buffer in UTF-16 units and we cut in bytes, so the value is fetched whole
// and cut afterwards the way the client always has.
std::string ApiText(std::string_view section, std::string_view key, std::string_view def,
                    const std::string& file) {
    const std::wstring wideSection = FromAnsi(section);
    const std::wstring wideKey = FromAnsi(key);
    const std::wstring wideDefault = FromAnsi(def.substr(0, def.find('\0')));
    const std::wstring path = win32::WidePath(file);
    std::wstring buffer(512, L'\0');
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(),
                                                   wideDefault.c_str(), buffer.data(),
                                                   static_cast<DWORD>(buffer.size()), path.c_str());
        if (n + 1 < buffer.size() || buffer.size() > kMaxProfileFileSize) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return ToAnsi(buffer);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize,
                                    const std::string& file) {
    std::lock_guard lock(profile::ProfileMutex());
    if (!Readable(file) || HasNul(section) || HasNul(key)) {
        return profile::TextOrDefault(std::nullopt, def, bufferSize);
    }
    return profile::CutToBuffer(ApiText(section, key, def, file), bufferSize);
}

// The integer is read as text and its leading decimal digits taken here: the
// system's integer read also takes "0x10" as 16, and every reader of ours
// expects decimal.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& file) {
    std::lock_guard lock(profile::ProfileMutex());
    if (!Readable(file) || HasNul(section) || HasNul(key)) {
        return def;
    }
    return profile::IntOrDefault(ApiText(section, key, "", file), def);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file) {
    // A line break in a value would start a section of its own: refused, as
    // is any name that would not read back as written.
    if (HasNul(section) || HasNul(key) || HasNul(value) ||
        !profile::SetValue("", section, key, value)) {
        return false;
    }
    const std::wstring wideSection = FromAnsi(section);
    const std::wstring wideKey = FromAnsi(key);
    const std::wstring wideValue = FromAnsi(value);
    std::lock_guard lock(profile::ProfileMutex());
    return EditThroughApi(file, [&](const wchar_t* path) {
        return ::WritePrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideValue.c_str(),
                                            path);
    });
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file) {
    if (HasNul(section) || HasNul(key)) {
        return false;
    }
    const std::wstring wideSection = FromAnsi(section);
    const std::wstring wideKey = FromAnsi(key);
    std::lock_guard lock(profile::ProfileMutex());
    return EditThroughApi(
        file,
        [&](const wchar_t* path) {
            return ::WritePrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), nullptr,
                                                path);
        },
        [&](const wchar_t* path) { return KeyPresent(wideSection, wideKey, path); });
}

bool DeletePrivateProfileSection(std::string_view section, const std::string& file) {
    if (HasNul(section)) {
        return false;
    }
    const std::wstring wideSection = FromAnsi(section);
    std::lock_guard lock(profile::ProfileMutex());
    return EditThroughApi(
        file,
        [&](const wchar_t* path) {
            return ::WritePrivateProfileStringW(wideSection.c_str(), nullptr, nullptr, path);
        },
        [](const wchar_t*) { return true; });
}

}  // namespace kaldra::platform
