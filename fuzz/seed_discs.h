#pragma once
// The small discs of the disc seeds and of the cue-sheet target: an ISO9660
// image made with the disc tests' CraftedIso (SYSTEM.CNF, a boot executable,
// a folder with a file) and the same image as raw Mode 2 Form 1 sectors.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/disc/sector_source.h"
#include "disc_fixture.h"
#include "fuzz/fuzz_support.h"

namespace zevrik::fuzz {

inline std::vector<uint8_t> seedIsoImage() {
    // Sectors: 16 system area, 16 volume descriptor, 17 terminator, 18 root,
    // 19 DATA, 20 SYSTEM.CNF, 21-22 PSX.EXE, 23 DATA/FILE.BIN.
    test::CraftedIso iso(24);
    iso.volumeDescriptor(18, 2048, "FUZZ_SEED");
    iso.selfAndParent(18, 2048, 18, 2048);
    const std::string cnf = "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    const std::vector<uint8_t> exe = tinyExecutable();
    iso.addRecord(18, "DATA", 19, 2048, true);
    iso.addRecord(18, "PSX.EXE;1", 21, static_cast<uint32_t>(exe.size()), false);
    iso.addRecord(18, "SYSTEM.CNF;1", 20, static_cast<uint32_t>(cnf.size()), false);
    iso.selfAndParent(19, 2048, 18, 2048);
    iso.addRecord(19, "FILE.BIN;1", 23, 100, false);
    std::memcpy(iso.sector(20), cnf.data(), cnf.size());
    std::memcpy(iso.sector(21), exe.data(), exe.size());
    for (uint32_t i = 0; i < 100; ++i) iso.sector(23)[i] = static_cast<uint8_t>(i * 7);
    return iso.bytes;
}

// Every 2048-byte sector wrapped as a raw 2352-byte Mode 2 Form 1 sector.
inline std::vector<uint8_t> rawMode2Image(const std::vector<uint8_t>& iso) {
    constexpr size_t kRaw = hw::kRawSectorSize;
    const size_t sectors = iso.size() / 2048;
    std::vector<uint8_t> raw(sectors * kRaw, 0);
    for (size_t lba = 0; lba < sectors; ++lba) {
        uint8_t* out = raw.data() + lba * kRaw;
        hw::writeMode2Form1Head(out, static_cast<uint32_t>(lba), true);
        std::memcpy(out + 24, iso.data() + lba * 2048, 2048);
    }
    return raw;
}

}  // namespace zevrik::fuzz
