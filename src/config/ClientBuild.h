#pragma once

#include "config/ClientVersion.h"

namespace kaldra {

// The build number other programs read from ver.ini; the version shown is
// "1.1." followed by it.
// Both come from project(VERSION) in CMakeLists.txt, the one place they are
// set.
inline constexpr const char* kClientBuild = KALDRA_CLIENT_BUILD;
inline constexpr const char* kClientVersion = KALDRA_CLIENT_VERSION;
// Caption of every message box unless a box names its own.
inline constexpr const char* kClientTitle = "KaldraMorvik插件更新客户端";

}  // namespace kaldra
