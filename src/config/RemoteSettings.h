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

}  // namespace kaldra
