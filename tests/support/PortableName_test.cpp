#include "support/PortableName.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

TEST(PortableName, WindowsDevicesStreamsAndTrailingDotsAreRefused) {
    struct Case {
        const char* part;
        bool portable;
    };
    const Case cases[] = {
        {"core.lua", true},
        {"说明.txt", true},
        {".hidden", true},
        {"console.lua", true},  // starts like CON, is no device
        {"com10", true},        // only one digit makes a port
        {"lpt", true},
        {"a b", true},
        {"..", true},  // resolved by the caller, not a name
        {"CON", false},
        {"con", false},
        {"Nul.txt", false},
        {"aux.tar.gz", false},
        {"PRN", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"con .txt", false},
        {"CONIN$", false},
        {"name:stream", false},
        {"file.txt::$DATA", false},
        {"C:", false},
        {"C:x", false},
        {"trail.", false},
        {"trail ", false},
        {"...", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPortableNamePart(c.part), c.portable) << c.part;
    }
}

}  // namespace
}  // namespace kaldra
