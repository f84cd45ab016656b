#include <windows.h>

#include "support/HostTools.h"

namespace kaldra::test {

bool UnderWine() {
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool AnsiCodePageIsGbk() {
    return ::GetACP() == 936;
}

}  // namespace kaldra::test
