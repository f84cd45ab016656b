// Placeholder until the full private-profile engine lands: reads give the
// default, writes fail.
#include "platform/PrivateProfile.h"

namespace kaldra::platform {

std::string GetPrivateProfileString(std::string_view, std::string_view, std::string_view def,
                                    std::size_t bufferSize, const std::string&) {
    std::string out(def);
    if (bufferSize == 0) {
        return {};
    }
    if (out.size() > bufferSize - 1) {
        out.resize(bufferSize - 1);
    }
    return out;
}

int GetPrivateProfileInt(std::string_view, std::string_view, int def, const std::string&) {
    return def;
}

bool WritePrivateProfileString(std::string_view, std::string_view, std::string_view,
                               const std::string&) {
    return false;
}

bool DeletePrivateProfileKey(std::string_view, std::string_view, const std::string&) {
    return false;
}

bool DeletePrivateProfileSection(std::string_view, const std::string&) {
    return false;
}

}  // namespace kaldra::platform
