#pragma once
// Message texts and captions of the login and the configuration backup, as
// the user sees them (UTF-8).

namespace kaldra {

// Login.
inline constexpr const char* kEmptyFieldsText = "用户名和密码为空！";
inline constexpr const char* kWrongPasswordText = "登录失败，用户名或者密码错误，请重新输入！";
inline constexpr const char* kServerBusyText = "服务器繁忙，请稍后再试！";
// A name the account server could not read back as typed.
inline constexpr const char* kUserNameNotSendableText =
    "用户名含有无法发送的字符（& = + % # 或控制字符），请使用其他用户名。";
inline constexpr const char* kLogoutCaption = "注销";
inline constexpr const char* kLogoutQuestion = "是否确定要注销当前已登录用户？";

// Configuration backup.
inline constexpr const char* kUploadCaption = "上传配置";
inline constexpr const char* kDownloadCaption = "下载配置";
inline constexpr const char* kReplaceQuestion = "所有的配置信息将被新的配置取代，你确定要继续吗？";
inline constexpr const char* kUploadNoConfigText = "上传配置失败！（配置文件不存在）";
inline constexpr const char* kUploadDoneText = "配置信息已经成功上传！";
inline constexpr const char* kUploadNetworkText = "上传配置失败！（网络链接失败）";
inline constexpr const char* kDownloadNetworkText = "下载配置失败！（网络链接失败）";
inline constexpr const char* kDownloadNoConfigText = "下载配置失败！（配置文件不存在）";
inline constexpr const char* kDownloadDoneText = "配置信息已经成功下载，并覆盖！";
// The restore could not write on this computer (work file, the copy of the
// previous configuration, or the configuration folder itself).
inline constexpr const char* kDownloadCannotWriteText = "下载配置失败！（无法写入配置文件）";

// Texts of the two wait dialogs.
inline constexpr const char* kUploadWaitText = "正在上传配置，请稍后...";
inline constexpr const char* kDownloadWaitText = "正在下载配置,请稍后...";

}  // namespace kaldra
