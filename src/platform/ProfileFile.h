#pragma once
// What both forms of the private-profile calls share: one lock for every
// profile call of the process and the size-guarded read of a settings file.
// The calls themselves are in PrivateProfile_<os>.cpp; this is not for
// callers outside the platform layer.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PrivateProfile.h"

namespace kaldra::platform::profile {

// Windows serialises all profile calls of a process; without the same, two
// threads writing one file would each rewrite it from the old text and one
// change would be lost.
std::mutex& ProfileMutex();

struct ProfileRead {
    ProfileFileState state = ProfileFileState::Missing;
    std::string text;
};

// The file's text (when wantText), never more than the size limit: the size
// is checked on the open file before anything is read, and the read stops at
// the limit should the file grow meanwhile.
ProfileRead ReadProfile(const std::string& file, bool wantText);

// The file's text, "" for a missing file, nullopt when an existing file
// cannot be read or is too large (then nothing may be written over it).
std::optional<std::string> ReadForEdit(const std::string& file);

// The text a read returns: the value cut to the buffer, or the default as
// the reads apply it.
std::string TextOrDefault(const std::optional<std::string>& value, std::string_view def,
                          std::size_t bufferSize);

// An empty value reads like a missing one: the integer read is a text read
// with an empty default.
int IntOrDefault(const std::optional<std::string>& value, int def);

// Puts the edited text in place of before: nothing when unchanged, never
// over a read-only file, else through a temp file and a rename.
bool StoreProfile(const std::string& file, const std::string& before, const std::string& after);

}  // namespace kaldra::platform::profile
