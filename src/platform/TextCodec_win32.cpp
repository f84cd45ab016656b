#include "platform/TextCodec.h"

#include <windows.h>

namespace kaldra::platform {
namespace {

// The simplified Chinese code page of the players' Windows (GBK).
constexpr UINT kGbkCodePage = 936;

// Bytes of one code page to UTF-16; nullopt on a byte sequence invalid there.
std::optional<std::wstring> ToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// UTF-16 to a code page; nullopt when a character has no place in it.
std::optional<std::string> FromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    BOOL usedDefault = FALSE;
    const bool strictUtf8 = codePage == CP_UTF8;
    const DWORD flags = strictUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL* defaultFlag = strictUtf8 ? nullptr : &usedDefault;
    const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, defaultFlag);
    if (n <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                          n, nullptr, defaultFlag);
    return out;
}

std::optional<std::string> Convert(UINT from, UINT to, std::string_view input) {
    const auto wide = ToWide(from, input);
    if (!wide) {
        return std::nullopt;
    }
    return FromWide(to, *wide);
}

// Length of the character at the start of text in the source encoding (1
// for a byte that starts none).
std::size_t CharacterLength(UINT codePage, std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (codePage == CP_UTF8) {
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    } else if (lead >= 0x81 && lead <= 0xFE) {
        length = 2;
    }
    return length <= text.size() ? length : 1;
}

// The lossy form: the text converted one character at a time where the
// whole does not convert, each character that does not becoming '?'.
std::string ConvertLossy(UINT from, UINT to, std::string_view input) {
    if (auto whole = Convert(from, to, input)) {
        return *whole;
    }
    std::string out;
    while (!input.empty()) {
        const std::size_t length = CharacterLength(from, input);
        if (auto one = Convert(from, to, input.substr(0, length))) {
            out += *one;
            input.remove_prefix(length);
        } else {
            out.push_back('?');
            input.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> TryGbkToUtf8(std::string_view gbk) {
    return Convert(kGbkCodePage, CP_UTF8, gbk);
}

std::optional<std::string> TryUtf8ToGbk(std::string_view utf8) {
    return Convert(CP_UTF8, kGbkCodePage, utf8);
}

std::string GbkToUtf8(std::string_view gbk) {
    return ConvertLossy(kGbkCodePage, CP_UTF8, gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
    return ConvertLossy(CP_UTF8, kGbkCodePage, utf8);
}

}  // namespace kaldra::platform
