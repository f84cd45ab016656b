#pragma once
// The state of one call of the download engine: where the request goes now
// (redirects move it), the local files it writes, what the last answer said
// and how far the body got. Reset at the start of every call.

#include <cstdint>
#include <string>

#include "net/HttpResponseHeader.h"
#include "net/LowSpeedRule.h"

namespace kaldra {

struct HttpExchange {
    std::string url;
    std::string host;
    std::uint16_t port = 80;
    std::string path;
    // Last segment of the path, for progress records.
    std::string fileName;

    std::string localPath;
    std::string partialPath;
    std::string validatorPath;
    // No already-current test and no resume.
    bool forceFull = false;
    // The answer continues the partial file (206 to a Range request).
    bool resuming = false;

    HttpResponseHeader header;
    std::uint64_t contentLength = 0;
    std::int64_t lastModified = 0;
    std::uint64_t totalSize = 0;
    std::uint64_t doneSize = 0;
    // Body bytes of the current answer so far.
    std::uint64_t receivedNow = 0;
    std::uint32_t retryCount = 0;
    // Begin, Total and Piece are still to be sent before the first body byte.
    bool progressBurstPending = false;
    LowSpeedRule speedRule{0, 0};

    // Points the exchange at url; false (and nothing changed) when it is not
    // an http URL.
    bool SetUrl(const std::string& url);
};

}  // namespace kaldra
