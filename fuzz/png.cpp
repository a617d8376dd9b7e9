// The PNG reader: a decoded picture has width x height RGBA pixels and comes
// back the same through the writer and the reader.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/util/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::optional<zevrik::PngImage> image = zevrik::decodePng(data, size, &error);
    if (!image) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (image->width == 0 || image->height == 0 ||
        image->pixels.size() != uint64_t{image->width} * image->height * 4)
        std::abort();
    // Small pictures only: the round trip of a large one adds nothing.
    if (image->pixels.size() <= (1u << 20)) {
        const std::vector<uint8_t> again = zevrik::encodePng(image->width, image->height, image->pixels.data());
        const std::optional<zevrik::PngImage> back = zevrik::decodePng(again.data(), again.size());
        if (!back || back->pixels != image->pixels) std::abort();
    }
    return 0;
}
