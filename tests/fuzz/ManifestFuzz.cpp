// libFuzzer target of the manifest parser: any bytes are refused or read,
// never a crash, a leak or a read out of bounds; what reads also writes back
// and reads again to the same manifest. Built and run by
// scripts/fuzz-manifest.sh with clang's -fsanitize=fuzzer,address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/ManifestFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = kaldra::ParseManifest(text);
    if (parsed) {
        const std::string again = kaldra::FormatManifest(*parsed);
        const auto back = kaldra::ParseManifest(again);
        if (!back || kaldra::FormatManifest(*back) != again) {
            std::abort();
        }
    }
    return 0;
}
