// A cue sheet and the disc it opens: the sheet is the input, beside it lie a
// raw Mode 2 image (disc.bin), an ISO image (disc.iso) and a sub-folder, so
// that names inside and outside the sheet's folder, with and without case
// matches, are all tried.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_discs.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = [] {
        const fs::path dir = zevrik::fuzz::scratchFolder() / "cue" / "sheet";
        fs::create_directories(dir / "sub");
        const std::vector<uint8_t> iso = zevrik::fuzz::seedIsoImage();
        zevrik::fuzz::writeBytes(dir / "disc.iso", iso);
        zevrik::fuzz::writeBytes(dir / "disc.bin", zevrik::fuzz::rawMode2Image(iso));
        zevrik::fuzz::writeBytes(dir / "sub" / "Disc.BIN", zevrik::fuzz::rawMode2Image(iso));
        zevrik::fuzz::writeBytes(dir.parent_path() / "outside.bin", zevrik::fuzz::rawMode2Image(iso));
        return dir;
    }();
    const std::string cue = (folder / "game.cue").string();
    zevrik::fuzz::writeBytes(cue, data, size);

    zevrik::resolveCueDataFile(cue);
    zevrik::DiscImage disc;
    std::string error;
    if (!disc.openImage(cue, &error)) {
        // A refused sheet always says why.
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> bytes;
    disc.readFile(disc.bootExecutablePath(), bytes);
    uint8_t sector[2352];
    disc.readRawSector(16, sector);
    return 0;
}
