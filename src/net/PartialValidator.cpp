/*
 * Reads and writes the side file as lines "ETag: value" and "Last-Modified: value", each ended by
 * CR LF. Sendable filters values both when loading and when saving, so whatever IfRangeValue later
 * picks can go into a request header as it is. Contradicts compares a loaded validator with one
 * taken from an answer.
 */
#include "net/PartialValidator.h"

#include <algorithm>
#include <string_view>

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

constexpr std::string_view kEtagKey = "ETag: ";
constexpr std::string_view kLastModifiedKey = "Last-Modified: ";
// A header value longer than this is no validator we could send back.
constexpr std::size_t kMaxValueBytes = 512;

// A value that can go back into a request line as it is: no control bytes.
bool Sendable(std::string_view value) {
    // Tab passes, while other bytes below 0x20 and DEL fail, so a stored CR or LF can never split
    // the header line it goes into.
    return value.size() <= kMaxValueBytes && std::none_of(value.begin(), value.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return (u < 0x20 && c != '\t') || u == 0x7f;
           });
}

}  // namespace

std::string PartialValidator::IfRangeValue() const {
    // A prefix test: W/"a1" is weak and yields the date instead, while "a1" is returned as it is.
    if (!etag.empty() && etag.rfind("W/", 0) != 0) {
        return etag;
    }
    return lastModified;
}

bool PartialValidator::Contradicts(const PartialValidator& answer) const {
    // Only a validator present on both sides is compared: a stored ETag alone against an answer
    // carrying only a date gives false.
    return (!etag.empty() && !answer.etag.empty() && etag != answer.etag) ||
           (!lastModified.empty() && !answer.lastModified.empty() &&
            lastModified != answer.lastModified);
}

std::string ValidatorPathFor(const std::string& partialPath) {
    return partialPath + ".tag";
}

std::optional<PartialValidator> LoadPartialValidator(const std::string& path) {
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        return std::nullopt;
    }
    PartialValidator validator;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            end = text->size();
        }
        std::string_view line = std::string_view(*text).substr(start, end - start);
        // The CR before the LF is dropped, so both CR LF and bare LF files parse; unknown lines
        // are skipped, and a repeated key keeps its last value.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.rfind(kEtagKey, 0) == 0 && Sendable(line.substr(kEtagKey.size()))) {
            validator.etag = std::string(line.substr(kEtagKey.size()));
        } else if (line.rfind(kLastModifiedKey, 0) == 0 &&
                   Sendable(line.substr(kLastModifiedKey.size()))) {
            validator.lastModified = std::string(line.substr(kLastModifiedKey.size()));
        }
        start = end + 1;
    }
    return validator;
}

bool SavePartialValidator(const std::string& path, const PartialValidator& validator) {
    PartialValidator kept;
    if (Sendable(validator.etag)) {
        kept.etag = validator.etag;
    }
    if (Sendable(validator.lastModified)) {
        kept.lastModified = validator.lastModified;
    }
    if (kept.Empty()) {
        // An empty validator means no side file: true when none is there or it was removed.
        return !platform::PathExists(path) || platform::DeleteFileAt(path);
    }
    std::string text;
    if (!kept.etag.empty()) {
        text += std::string(kEtagKey) + kept.etag + "\r\n";
    }
    if (!kept.lastModified.empty()) {
        text += std::string(kLastModifiedKey) + kept.lastModified + "\r\n";
    }
    // No flush: a tag a power loss left empty is rejected on reading, and
    // its partial file starts over.
    return platform::WriteFileAtomically(path, text, platform::FlushBeforeRename::No);
}

}  // namespace kaldra
