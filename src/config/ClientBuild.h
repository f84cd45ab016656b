#pragma once

namespace kaldra {

// The build number other programs read from ver.ini; the version shown is
// "1.1." followed by it.
inline constexpr const char* kClientBuild = "3253";
inline constexpr const char* kClientVersion = "1.1.3253";
// Caption of every message box unless a box names its own.
inline constexpr const char* kClientTitle = "KaldraMorvik插件更新客户端";

}  // namespace kaldra
