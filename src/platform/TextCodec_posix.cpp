/*
 * Converts between GBK and UTF-8 through iconv, one helper serving both directions and both forms.
 * The strict calls return nullopt at the first bad sequence. The lossy calls put '?' for each byte
 * that does not convert and carry on, and give "" only when iconv cannot open the conversion.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>

namespace kaldra::platform {
namespace {

// GB18030 is a superset of GBK that also round-trips every Unicode character;
// decoding GBK bytes with it gives the same text.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view input,
                                   bool lossy) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    // Only a first size: append grows the string further whenever the output is longer.
    out.reserve(input.size() * 2);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv advances in, inLeft and outPtr past what it consumed and wrote, so the append
        // below keeps every converted byte even when the call stops with an error.
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1)) {
            // E2BIG only means the 4096-byte buffer filled; its bytes are already appended, so the
            // loop runs again with an empty buffer.
            if (errno == E2BIG) {
                continue;
            }
            if (!lossy) {
                ok = false;
                break;
            }
            // Any other stop, an invalid or cut-off sequence, in the lossy form: one '?' replaces
            // the first bad byte, which is skipped so the next call starts after it.
            out.push_back('?');
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::string> TryGbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "GB18030", gbk, false);
}

std::optional<std::string> TryUtf8ToGbk(std::string_view utf8) {
    return Convert("GBK", "UTF-8", utf8, false);
}

std::string GbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "GB18030", gbk, true).value_or(std::string());
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert("GBK", "UTF-8", utf8, true).value_or(std::string());
}

}  // namespace kaldra::platform
