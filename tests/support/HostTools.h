#pragma once
// Tests that hold our files against other programs of the host (python3
// crafting archives, zip, unzip, openssl, md5sum) or against symbolic
// links. The Windows test run has neither: those tests skip there, saying
// why, and run everywhere else as they always did.

#include <gtest/gtest.h>

#if defined(_WIN32)
#define KALDRA_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << why
#else
#define KALDRA_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

namespace kaldra::test {

// Whether the Windows test programs run under Wine rather than on Windows:
// a few host effects differ there, and the tests that meet them say so.
#if defined(_WIN32)
bool UnderWine();
#else
inline bool UnderWine() {
    return false;
}
#endif

#if defined(_WIN32)
// The settings files go through the system's own profile functions.
inline constexpr bool kSystemProfileFunctions = true;
// Those read a file in the system's ANSI code page: GBK (936) on the
// players' Windows, whatever Wine's locale gives in a test run.
bool AnsiCodePageIsGbk();
#else
inline constexpr bool kSystemProfileFunctions = false;
inline bool AnsiCodePageIsGbk() {
    return true;
}
#endif

}  // namespace kaldra::test
