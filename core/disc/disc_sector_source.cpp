/*
 * Hands the drive raw sectors from the bound image, failing when none is bound.
 */
#include "core/disc/disc_sector_source.h"

#include "core/disc/disc_image.h"

namespace zevrik::hw {

bool DiscSectorSource::read(uint32_t lba, uint8_t* out) { return image_ && image_->readRawSector(lba, out); }

}  // namespace zevrik::hw
