#pragma once
// The account form exchanges as the client speaks them: bodies are
// "u=...&p=...&s=..." with values not URL-encoded, the reply is one line.
// The user name is raw GBK, exactly the bytes the signature covers; an older
// name may hold "&" or "=", so bodies are taken apart from the right, where
// every field has a fixed form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "refserver/AccountStore.h"
#include "refserver/LoginThrottle.h"

namespace kaldra::refserver {

// Reply codes. 101, 100 and 301 are what the client acts on; the others tell
// an operator reading the traffic why a request was turned down.
inline constexpr std::string_view kReplyOk = "101";
inline constexpr std::string_view kReplyWrongLogin = "100";
inline constexpr std::string_view kReplyBusy = "301";
inline constexpr std::string_view kReplyBadRequest = "102";
inline constexpr std::string_view kReplyTooLarge = "103";
inline constexpr std::string_view kReplyStoreFailed = "104";

inline constexpr std::string_view kGameId = "kaldra";

struct LoginForm {
    std::string user;
    std::string digest;     // p: MD5 of the password
    std::string signature;  // s
};

struct DataForm {
    std::string user;
    std::string digest;
    bool upload = false;  // a=0 upload, a=1 download
    std::string hex;      // d, upload only
    std::string signature;
};

std::optional<LoginForm> ParseLoginBody(std::string_view body);
std::optional<DataForm> ParseDataBody(std::string_view body);

// The signing texts of the three exchanges.
std::string LoginSigningText(const LoginForm& form);
std::string DataSigningText(const DataForm& form);

// "+" is a blank, "%XX" a byte; nullopt for a broken escape.
std::optional<std::string> FormDecode(std::string_view text);

std::string HexEncodeUpper(std::string_view bytes);
// Two digits per byte, either case; nullopt for anything else.
std::optional<std::string> HexDecodeStrict(std::string_view hex);

// The whole answer to one post from address. A check the throttle holds
// back answers "301" (busy) without touching the password.
std::string AnswerLogin(AccountStore& store, LoginThrottle& throttle, std::string_view address,
                        std::string_view body);
std::string AnswerData(AccountStore& store, LoginThrottle& throttle, std::string_view address,
                       std::string_view body, std::size_t backupLimit);

}  // namespace kaldra::refserver
