#include "support/PortableName.h"

#include <array>

namespace kaldra {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The device names Windows keeps in every folder; the part before the first
// dot counts, with trailing blanks dropped ("con .txt" is CON too).
bool IsDeviceName(std::string_view part) {
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 6> kPlain = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
    for (const std::string_view name : kPlain) {
        if (EqualsNoCase(stem, name)) {
            return true;
        }
    }
    // COM1-COM9 and LPT1-LPT9 (COM0 and LPT0 as well on newer Windows).
    if (stem.size() == 4 &&
        (EqualsNoCase(stem.substr(0, 3), "com") || EqualsNoCase(stem.substr(0, 3), "lpt"))) {
        return stem[3] >= '0' && stem[3] <= '9';
    }
    return false;
}

}  // namespace

bool IsPortableNamePart(std::string_view part) {
    if (part.empty() || part.find(':') != std::string_view::npos) {
        return false;
    }
    // "." and ".." are the callers' to resolve, not names.
    if (part == "." || part == "..") {
        return true;
    }
    if (part.back() == '.' || part.back() == ' ') {
        return false;
    }
    return !IsDeviceName(part);
}

}  // namespace kaldra
