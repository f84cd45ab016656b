/*
 * No system folder is named here, so an unset HOME is what to fix.
 */
#include "platform/UserDataFolder.h"

namespace kaldra::platform {

std::string SystemUserDataFolder() {
    return {};
}

std::string_view MissingUserDataFolderHint() {
    return "HOME is not set";
}

}  // namespace kaldra::platform
