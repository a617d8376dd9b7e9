/*
 * Decodes a TIM image held in memory into 32-bit RGBA pixels. It checks the magic and the flags,
 * then reads an optional CLUT block into palette colours. Next it reads the image block, whose
 * width in 16-bit units is widened to pixels by mode: 4, 8, 16 or 24 bits per pixel. The palette
 * and direct 16-bit modes share the same colour conversion. Each failure is logged and returns a
 * default-constructed TimImage; ok is set only on success.
 */
#include "cli/selftest/tim_parser.h"

#include <string>

#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "TimParser";
constexpr uint64_t kFileHeader = 8;
constexpr uint64_t kBlockHeader = 12;
constexpr uint32_t kModeMask = 7;
// With bit 2 set, modes 4 to 7 are rejected, so only modes 0 to 3 reach decoding.
constexpr uint32_t kFlagUnsupportedModes = 4;
constexpr uint32_t kFlagClut = 8;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kAlphaOpaque = 255;
constexpr uint32_t kAlphaSemi = 180;

TimImage fail(const std::string& message) {
    logError(kChannel, message);
    return {};
}

// Widens a 5-bit channel to 8 bits by repeating its top bits: 31 gives 248|7 = 255, and 16 gives
// 128|4 = 132.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t paletteEntry(const std::vector<uint32_t>& palette, uint32_t index) {
    // An index beyond the palette, including any index when there is no CLUT, yields opaque black.
    return index < palette.size() ? palette[index] : kOpaqueBlack;
}

}  // namespace

uint32_t bgr555ToRgba(uint16_t colour) {
    const bool stp = (colour & 0x8000) != 0;
    uint32_t alpha;
    // Alpha rules: 0x0000 is fully transparent, 0x8000 is opaque black, and any other colour is
    // opaque unless its STP bit makes it 180.
    if ((colour & 0x7FFF) == 0) {
        alpha = stp ? kAlphaOpaque : 0;
    } else {
        alpha = stp ? kAlphaSemi : kAlphaOpaque;
    }
    // Red goes to the low byte and alpha to the top byte; for example, 0x001F gives 0xFF0000FF.
    return expand5(colour & 31) | expand5((colour >> 5) & 31) << 8 | expand5((colour >> 10) & 31) << 16 | alpha << 24;
}

TimImage TimParser::parse(const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < kFileHeader) return fail("Invalid buffer or size < 8 bytes");
    if (readLe32(data) != kMagic) return fail("Magic mismatch, expected 0x00000010");
    const uint32_t flags = readLe32(data + 4);
    const uint32_t mode = flags & kModeMask;
    if (flags & kFlagUnsupportedModes) return fail("Unsupported TIM mode: " + std::to_string(mode));

    // All sizes in 64 bits: a header's 16-bit dimensions multiplied out never
    // wrap, and nothing is allocated before the block is known to hold it.
    std::vector<uint32_t> palette;
    uint64_t imageOffset = kFileHeader;
    if (flags & kFlagClut) {
        if (size < kFileHeader + kBlockHeader) return fail("Unexpected EOF reading CLUT header");
        const uint8_t* block = data + kFileHeader;
        const uint64_t length = readLe32(block);
        // The block length includes its own 12-byte header and must fit in what remains after the
        // file header.
        if (length < kBlockHeader || length > size - kFileHeader) {
            return fail("CLUT block size invalid or exceeds buffer");
        }
        const uint64_t count = uint64_t{readLe16(block + 8)} * readLe16(block + 10);
        if (length - kBlockHeader < 2 * count) return fail("CLUT dimensions exceed declared block size");
        palette.reserve(count);
        for (uint64_t i = 0; i < count; ++i) palette.push_back(bgr555ToRgba(readLe16(block + kBlockHeader + 2 * i)));
        // The image block begins right after the CLUT block's declared length.
        imageOffset = kFileHeader + length;
    }

    if (size < imageOffset + kBlockHeader) return fail("Unexpected EOF reading Image header");
    const uint8_t* block = data + imageOffset;
    const uint64_t length = readLe32(block);
    if (length < kBlockHeader || length > size - imageOffset) {
        return fail("Image block size invalid or exceeds buffer");
    }
    const uint64_t units = readLe16(block + 8);
    const uint64_t rows = readLe16(block + 10);
    // Each row holds 2*units bytes. For example, 10 units by 4 rows need at least 80 data bytes
    // after the 12-byte header.
    if (length - kBlockHeader < 2 * units * rows) return fail("Image dimensions exceed declared block size");

    uint64_t width = units;
    switch (mode) {
    case 0: width = 4 * units; break;
    case 1: width = 2 * units; break;
    case 2: width = units; break;
    // Mode 3 packs 3 bytes per pixel into the 2-byte units, so 30 units (60 bytes) give 20 pixels.
    default: width = (2 * units) / 3; break;
    }

    TimImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(rows);
    image.mode = static_cast<uint8_t>(mode);
    image.hasClut = (flags & kFlagClut) ? 1 : 0;
    image.x = readLe16(block + 4);
    image.y = readLe16(block + 6);
    // Rows start zeroed. The row loop fills modes 0 to 2, and mode 3 is filled after it.
    image.pixels.resize(static_cast<size_t>(width * rows));

    const uint8_t* pixels = block + kBlockHeader;
    const uint64_t rowBytes = 2 * units;
    for (uint64_t row = 0; row < rows; ++row) {
        const uint8_t* src = pixels + row * rowBytes;
        uint32_t* dst = image.pixels.data() + row * width;
        switch (mode) {
        case 0:
            for (uint64_t b = 0; b < rowBytes; ++b) {
                // Mode 0 puts the low nibble first, so byte 0x21 yields palette entries 1 and then
                // 2.
                dst[2 * b] = paletteEntry(palette, src[b] & 0xF);
                dst[2 * b + 1] = paletteEntry(palette, src[b] >> 4);
            }
            break;
        case 1:
            for (uint64_t b = 0; b < rowBytes; ++b) dst[b] = paletteEntry(palette, src[b]);
            break;
        case 2:
            for (uint64_t i = 0; i < units; ++i) dst[i] = bgr555ToRgba(readLe16(src + 2 * i));
            break;
        default:
            break;
        }
    }
    if (mode == 3) {
        // One run of byte triplets over the whole data, rows not padded.
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const uint8_t* p = pixels + 3 * i;
            // The first byte of each triplet becomes the low (red) byte, the same layout
            // bgr555ToRgba produces.
            image.pixels[i] = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | kAlphaOpaque << 24;
        }
    }
    logInfo(kChannel, "Decoded TIM: " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                          " BPP mode=" + std::to_string(mode));
    image.ok = true;
    return image;
}

}  // namespace zevrik
