#pragma once
// The form post that the login and the configuration backup share: one POST
// to the account host named by the remote settings.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/RemoteSettings.h"

namespace kaldra {

// The two trace texts of the post.
inline constexpr std::string_view kPostDoneTrace = "PostKeyInformation:end";
inline constexpr std::string_view kPostFailedTrace = "chucuole ~!";

// Generous: the backup body carries the whole archive twice its size.
inline constexpr std::uint32_t kAccountPostTimeoutMs = 120000;

// Posts body (sent as given) to http://HOST/path as a form, HOST being the
// remote settings' account server (remote::kAccountDomain). The first line of
// the response body (line break removed, blanks kept; the HTTP status is not
// examined), or nullopt when the post failed.
// The host must be a plain host name or address with an optional port: a
// value that could send the post elsewhere fails without a request.
// stop: the session's end (AccountSession::Closing); null for none.
std::optional<std::string> PostForm(const RemoteSettings& settings, std::string_view body,
                                    std::string_view path,
                                    std::uint32_t timeoutMs = kAccountPostTimeoutMs,
                                    const std::atomic<bool>* stop = nullptr);

// True when a user name can travel raw in a form body, as the account server
// reads it: no byte that would end or change a field ('&', '=', '+', '%',
// '#') and no control byte. GBK trail bytes never fall in that range, so
// every Chinese name passes.
bool IsSendableUserName(std::string_view user);

// The standard form encoding of one value: letters, digits and "*-._" stay,
// a blank becomes "+", every other byte "%XX".
std::string FormEncode(std::string_view value);

// The first line of a response body: up to the first line feed, one carriage
// return before it removed.
std::string FirstLineOf(std::string_view body);

// A plain host name, IPv4 address or bracketed IPv6 address, optionally with
// ":port".
bool IsPlainHost(std::string_view host);

}  // namespace kaldra
