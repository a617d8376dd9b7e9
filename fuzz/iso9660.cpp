// The disc image reader: the layout probe (ISO image, raw Mode 2, raw Mode 1,
// bare executable), the ISO9660 index, SYSTEM.CNF and file reads. The image
// comes with its long zero runs compacted (fuzz_support.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxImageBytes = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = zevrik::fuzz::expandZeroRuns(data, size, kMaxImageBytes);
    const std::string path = (zevrik::fuzz::scratchFolder() / "image.img").string();
    zevrik::fuzz::writeBytes(path, image);

    zevrik::DiscImage disc;
    if (!disc.openImage(path)) return 0;
    const std::string boot = disc.bootExecutablePath();
    std::vector<uint8_t> bytes;
    disc.readFile(boot, bytes);
    size_t files = 0;
    for (const auto& [key, entry] : disc.index) {
        if (entry.isDirectory || ++files > 64) continue;
        disc.hasFile(entry.path);
        disc.readFile(entry.path, bytes);
    }
    uint8_t sector[2352];
    for (uint32_t lba : {0u, 16u, 17u, 0xFFFFFFFFu}) disc.readRawSector(lba, sector);
    return 0;
}
