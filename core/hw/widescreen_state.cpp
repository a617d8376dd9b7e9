#include "core/hw/widescreen_state.h"

#include <algorithm>

namespace zevrik {

WidescreenState::WidescreenState(int32_t ratioNum, int32_t ratioDen)
    : num(ratioNum), den(ratioDen > 0 ? ratioDen : 1), stamps(size_t{kGridSize} * kGridSize, 0) {}

void WidescreenState::advanceFrame() {
    if (frameStamp == 0xFFFF) {
        std::fill(stamps.begin(), stamps.end(), uint16_t{0});
        frameStamp = 1;
        active3d = 0;
        return;
    }
    ++frameStamp;
}

}  // namespace zevrik
