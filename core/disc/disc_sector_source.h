#pragma once
// The CD-ROM drive's sector source over the disc image itself.

#include "core/disc/sector_source.h"

namespace zevrik {
class DiscImage;
}

namespace zevrik::hw {

class DiscSectorSource : public SectorSource {
public:
    explicit DiscSectorSource(DiscImage* image = nullptr) : image_(image) {}
    void bind(DiscImage* image) { image_ = image; }
    bool read(uint32_t lba, uint8_t* out) override;

private:
    DiscImage* image_;  // not owned
};

}  // namespace zevrik::hw
