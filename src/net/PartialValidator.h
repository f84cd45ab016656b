#pragma once
// What tells which version of a file a partial download holds: the server's
// ETag and Last-Modified of the answer that started it, kept in a small side
// file beside "<target>.down". A resume sends it as If-Range, so a file
// republished between two attempts comes again from byte 0 instead of being
// spliced from two versions.

#include <optional>
#include <string>

namespace kaldra {

struct PartialValidator {
    std::string etag;          // as sent, quotes included; "" when none
    std::string lastModified;  // as sent; "" when none

    bool Empty() const { return etag.empty() && lastModified.empty(); }
    // The If-Range value: a strong ETag, else the date; "" when neither
    // serves (a weak ETag may not be used there).
    std::string IfRangeValue() const;
    // True when an answer names another version than this one: a validator
    // both carry differs.
    bool Contradicts(const PartialValidator& answer) const;
};

// "<target>.down" -> "<target>.down.tag".
std::string ValidatorPathFor(const std::string& partialPath);
// nullopt when there is no side file; values that could not go into a
// request line unchanged are dropped. A side file that is there but gives
// no validator (torn by a power loss: it is written without a flush) is
// Empty().
std::optional<PartialValidator> LoadPartialValidator(const std::string& path);
// Writes the side file, or removes it when the validator is empty.
bool SavePartialValidator(const std::string& path, const PartialValidator& validator);

}  // namespace kaldra
