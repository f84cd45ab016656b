#pragma once
// What both crash reporters share: the Windows exception codes the report
// names, and the walk along the saved frame pointers. Each system reads the
// stack its own safe way (a read that fails instead of faulting).

#include <array>
#include <cstdint>

#include "platform/CrashReporter.h"

namespace kaldra::platform::crash {

inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
inline constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntOverflow = 0xC0000095;
inline constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFltOverflow = 0xC0000091;
inline constexpr std::uint32_t kFltUnderflow = 0xC0000093;
inline constexpr std::uint32_t kFltInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kBreakpoint = 0x80000003;
inline constexpr std::uint32_t kSingleStep = 0x80000004;
inline constexpr std::uint32_t kFatalAppExit = 0x40000015;

// The return addresses along the chain of saved frame pointers;
// readWord(address, value) answers false for memory it cannot read. A
// template, not a std::function: the signal handler must not allocate.
template <typename ReadWord>
std::array<std::uintptr_t, kStackSlots> WalkFrames(std::uintptr_t framePointer,
                                                   ReadWord&& readWord) {
    std::array<std::uintptr_t, kStackSlots> slots{};
    std::uintptr_t frame = framePointer;
    for (auto& slot : slots) {
        std::uintptr_t saved = 0;
        std::uintptr_t returnAddress = 0;
        if (!readWord(frame, saved) || saved == 0 ||
            !readWord(frame + sizeof(std::uintptr_t), returnAddress)) {
            slot = 0;
            continue;
        }
        slot = returnAddress;
        frame = saved;
    }
    return slots;
}

}  // namespace kaldra::platform::crash
