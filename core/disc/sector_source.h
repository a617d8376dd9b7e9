#pragma once
// Raw 2352-byte sector provider for the CD-ROM drive. The disc image adapter
// and the file-mod redirect both implement it.

#include <cstdint>

namespace zevrik::hw {

constexpr int kRawSectorSize = 2352;

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Fills `out` (room for 2352 bytes) with the raw sector at `lba`.
    virtual bool read(uint32_t lba, uint8_t* out) = 0;
};

}  // namespace zevrik::hw
