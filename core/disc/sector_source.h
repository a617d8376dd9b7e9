#pragma once
// Raw 2352-byte sector provider for the CD-ROM drive. The disc image adapter
// and the file-mod redirect both implement it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zevrik::hw {

constexpr int kRawSectorSize = 2352;
// Byte positions inside a raw sector.
constexpr size_t kSectorHeaderOffset = 12;     // minute, second, frame, mode
constexpr size_t kSectorSubheaderOffset = 16;  // file, channel, submode, coding (twice)
constexpr uint32_t kPregapFrames = 150;        // LBA 0 lies at 00:02:00

// Sync pattern, BCD address, mode 2 and a data subheader: the head of a
// Mode 2 Form 1 sector at `lba`. The address is only written when asked;
// the rest of `out` is left as it is.
inline void writeMode2Form1Head(uint8_t* out, uint32_t lba, bool writeAddress) {
    constexpr uint8_t kSubmodeData = 0x08;
    const auto toBcd = [](uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    out[0] = 0x00;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0x00;
    if (writeAddress) {
        const uint32_t n = lba + kPregapFrames;
        out[kSectorHeaderOffset + 0] = toBcd(n / 4500);
        out[kSectorHeaderOffset + 1] = toBcd((n / 75) % 60);
        out[kSectorHeaderOffset + 2] = toBcd(n % 75);
    }
    out[kSectorHeaderOffset + 3] = 2;
    const uint8_t subheader[4] = {0x00, 0x00, kSubmodeData, 0x00};
    std::memcpy(out + kSectorSubheaderOffset, subheader, 4);
    std::memcpy(out + kSectorSubheaderOffset + 4, subheader, 4);
}

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Fills `out` (room for 2352 bytes) with the raw sector at `lba`.
    virtual bool read(uint32_t lba, uint8_t* out) = 0;
};

}  // namespace zevrik::hw
