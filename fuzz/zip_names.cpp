// The updater's own walk over a zip's central directory: whatever the bytes,
// it ends without a fault, and every name it gives lies inside the input,
// each behind a record of its own.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "launcher/update/zip_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto names = launcher::zipEntryNames(std::span<const uint8_t>(data, size), 65536);
    if (!names) return 0;
    size_t bytes = 0;
    for (const auto& name : *names) bytes += 46 + name.size();
    if (bytes > size) std::abort();
    return 0;
}
