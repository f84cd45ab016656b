#include "platform/Process.h"
#include "support/TempDir.h"

namespace kaldra::test {

// The tests' programs end on their own; the hour is only a backstop.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    const auto run = platform::RunAndCapture(argv, 3600u * 1000u);
    if (!run.started) {
        return -1;
    }
    if (output != nullptr) {
        *output += run.output;
    }
    return run.exitCode;
}

}  // namespace kaldra::test
