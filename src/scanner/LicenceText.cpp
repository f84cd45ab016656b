/*
 * Fetches the licence text from the address in the remote settings and rewrites its line endings
 * to CR LF; any failure gives an empty string.
 */
#include "scanner/LicenceText.h"

#include "config/RemoteSettings.h"
#include "platform/InternetClient.h"

namespace kaldra {

std::string LicenceTextFromBody(std::string_view body) {
    std::string text;
    text.reserve(body.size() + body.size() / 16);
    std::size_t start = 0;
    // For "a\nb\r\n" the result is "a\r\nb\r\n". A trailing newline ends the loop with no empty
    // extra line, and an empty body gives "".
    while (start < body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        auto line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        text.append(line);
        text.append("\r\n");
        start = end + 1;
    }
    return text;
}

std::string FetchLicenceText(const RemoteSettings& settings, std::uint32_t timeoutMs) {
    const std::string& url = settings.Get(remote::kLicenceUrl);
    if (url.empty()) {
        return {};
    }
    const auto reply = platform::ReadUrlText(url, timeoutMs);
    // An error page is not the licence: only a good answer fills the box.
    if (!reply.ok || reply.status < 200 || reply.status > 299) {
        return {};
    }
    return LicenceTextFromBody(reply.body);
}

}  // namespace kaldra
