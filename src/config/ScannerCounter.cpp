/*
 * Reads the scanner-use counter from the version file, adds one and writes the new value back. The
 * stored text is read as an optional sign followed by decimal digits, and parsing stops at the
 * first character that is not a digit.
 */
#include "config/ScannerCounter.h"

#include <cctype>

#include "config/LocalSettings.h"

namespace kaldra {

int BumpScannerCount(const std::string& programFolder) {
    const std::string file = settings::VerPath(programFolder);
    const std::string text = settings::ReadText(file, {settings::kVerScannerCount, "", 20});
    // Decimal digits as far as they go; anything else counts as 0.
    long long value = 0;
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) {
        i = 1;
    }
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        value = value * 10 + (text[i] - '0');
        // A magnitude above the int range makes the whole value 0, so "99999999999" is stored back
        // as 1.
        if (value > 2147483647LL) {
            value = 0;
            break;
        }
    }
    // The sign is applied after the digits are read: "-5x" gives a value of 5, then -5, and -4 is
    // written.
    const int next = static_cast<int>(negative ? -value : value) + 1;
    settings::WriteText(file, settings::kVerScannerCount, std::to_string(next));
    return next;
}

}  // namespace kaldra
