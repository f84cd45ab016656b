/*
 * SetUrl parses first and writes url, host, port and path only after the parse succeeds. A
 * rejected URL, such as a bad redirect target, leaves the exchange where it was.
 */
#include "net/HttpExchange.h"

#include "net/HttpText.h"

namespace kaldra {

bool HttpExchange::SetUrl(const std::string& text) {
    auto parsed = ParseHttpUrl(text);
    if (!parsed) {
        return false;
    }
    url = text;
    host = std::move(parsed->host);
    port = parsed->port;
    path = std::move(parsed->path);
    return true;
}

}  // namespace kaldra
