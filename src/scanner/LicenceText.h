#pragma once
// The scanner's licence text for the offer dialog, read from the address in
// the remote settings (XIEYI_URL).

#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra {

struct RemoteSettings;

inline constexpr std::uint32_t kLicenceTimeoutMs = 30000;

// Every line of the body followed by CR LF (a line's own CR LF or LF is
// replaced; an unfinished last line gets one). Bytes pass unchanged (GBK).
std::string LicenceTextFromBody(std::string_view body);

// The licence text, or "" on any failure (no address, no answer, an answer
// other than 2xx): the dialog's text box then stays empty. Blocks; run it on
// a worker.
std::string FetchLicenceText(const RemoteSettings& settings,
                             std::uint32_t timeoutMs = kLicenceTimeoutMs);

}  // namespace kaldra
