// Stands in for update.exe in the self-update tests: reads the hand-over
// block from the shared memory named by KALDRA_HANDOVER_NAME (the real
// updater knows its fixed name), writes it to KALDRA_HANDOVER_OUT and removes
// the name, as the real updater must once it has read the block.

#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SharedMemory.h"

int main() {
    const char* name = std::getenv("KALDRA_HANDOVER_NAME");
    const char* out = std::getenv("KALDRA_HANDOVER_OUT");
    if (name == nullptr || out == nullptr) {
        return 2;
    }
    const auto block = kaldra::platform::SharedMemory::Read(name);
    kaldra::platform::SharedMemory::Remove(name);
    const std::string text = block ? *block : std::string("no block");
    return kaldra::platform::WriteFileAtomically(out, text) ? 0 : 1;
}
