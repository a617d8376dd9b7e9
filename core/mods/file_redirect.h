#pragma once
// The CD-ROM drive's view of the disc with file mods: sectors below the
// virtual base come from the disc, sectors from the base upward are made up
// as Mode 2 data sectors whose user data is the replacement files.

#include <cstdint>
#include <string>
#include <vector>

#include "core/disc/sector_source.h"
#include "core/engine/gameplay_patch.h"
#include "core/mods/file_mods.h"

namespace zevrik {

// First virtual LBA (MSF 87:24:66, past the end of an 80-minute disc).
inline constexpr uint32_t kVirtualLbaBase = 0x60000;
// Virtual sectors end below this LBA: its MSF would be 100:00:00.
inline constexpr uint32_t kVirtualLbaEnd = 449850;
inline constexpr uint32_t kSectorUserDataSize = 2048;
inline constexpr uint32_t kSectorUserDataOffset = 24;

// Appends `value` least significant byte first.
void appendLe32(std::vector<uint8_t>& bytes, uint32_t value);

// One placed replacement file.
struct RedirectExtent {
    uint32_t firstLba = 0;
    uint32_t sectorCount = 0;   // size / 2048 rounded up, at least 1
    std::vector<uint8_t> data;  // the whole file
};

class FileRedirect : public hw::SectorSource {
public:
    ~FileRedirect() override = default;

    // Sectors below the virtual base (all of them while nothing is placed)
    // come from `underlying`; false when there is none. Every sector from the
    // base upward is made up and succeeds.
    bool read(uint32_t lba, uint8_t* out) override;

    // Replaces the extents with the files of `entries` that can be placed,
    // back to back from the virtual base, and returns one patch per placed
    // file in entry order. `filepos` is the disc's FILEPOS.DAT. Logs on
    // "FILEMODS".
    std::vector<GameplayPatch> addModFiles(const std::vector<FileModEntry>& entries, const std::string& serial,
                                           const std::vector<uint8_t>& filepos);

    hw::SectorSource* underlying = nullptr;  // not owned
    std::vector<RedirectExtent> extents;     // ascending firstLba, contiguous
};

}  // namespace zevrik
