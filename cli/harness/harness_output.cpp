/*
 * Turns the GPU's VRAM and the run's RAM and sound into output files. 15-bit pixels are expanded
 * by rgbaFrom15. The display capture reads the display area in either 15- or 24-bit mode, wrapping
 * at the VRAM edges, and both capture paths feed writeRgbaPng, which hands the pixel words to the
 * PNG writer as bytes. The binary and WAV writers truncate any earlier file and report failure
 * through their result.
 */
#include "cli/harness/harness_output.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iostream>

#include "core/hw/gpu.h"
#include "core/util/byte_order.h"
#include "core/util/png.h"

namespace zevrik {

// A word built as (A<<24)|(B<<16)|(G<<8)|R lies in memory as R, G, B, A only on a little-endian
// target; elsewhere the build fails instead of writing swapped channels.
static_assert(std::endian::native == std::endian::little,
              "RGBA words are handed to the PNG writer as bytes R, G, B, A");

namespace {

// Writes little-endian bytes whatever the host order, for the WAV header fields.
void putLe16(std::ostream& out, uint16_t value) {
    uint8_t bytes[2];
    writeLe16(bytes, value);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void putLe32(std::ostream& out, uint32_t value) {
    uint8_t bytes[4];
    writeLe32(bytes, value);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

uint32_t rgbaFrom15(uint16_t pixel) {
    // e.g. 0x7FFF gives 31 << 3 = 248 per component, i.e. 0xFFF8F8F8; bit 15 is never read.
    uint32_t r = (pixel & 0x1Fu) << 3;
    uint32_t g = ((pixel >> 5) & 0x1Fu) << 3;
    uint32_t b = ((pixel >> 10) & 0x1Fu) << 3;
    return kOpaqueBlack | (b << 16) | (g << 8) | r;
}

uint16_t readVramPixel(const Gpu& gpu, uint32_t x, uint32_t y) {
    // Both coordinates wrap, so any x and y read inside VRAM.
    return gpu.vram[(y % Gpu::kVramHeight) * Gpu::kVramWidth + (x % Gpu::kVramWidth)];
}

void convertDisplay15ToRgba(const Gpu& gpu, RgbaPixels& pixels, uint32_t& width, uint32_t& height) {
    // A zero display size falls back to 320x240, so this path never yields an empty picture.
    width = gpu.displayWidth ? gpu.displayWidth : 320;
    height = gpu.displayHeight ? gpu.displayHeight : 240;
    pixels.resize(static_cast<size_t>(width) * height);
    // The pixels keep the display's size but are all black while displayDisabled is set.
    if (gpu.displayDisabled) {
        std::fill(pixels.begin(), pixels.end(), kOpaqueBlack);
        return;
    }
    uint32_t* out = pixels.data();
    for (uint32_t i = 0; i < height; ++i) {
        // Rows and columns wrap, so an area crossing the right or bottom edge continues from the
        // opposite edge.
        const uint16_t* row = &gpu.vram[((gpu.displayY + i) % Gpu::kVramHeight) * Gpu::kVramWidth];
        for (uint32_t j = 0; j < width; ++j) *out++ = rgbaFrom15(row[(gpu.displayX + j) % Gpu::kVramWidth]);
    }
}

void captureDisplayRgba(const Gpu& gpu, RgbaPixels& pixels, uint32_t& width, uint32_t& height) {
    if (!gpu.display24Bit) {
        convertDisplay15ToRgba(gpu, pixels, width, height);
        return;
    }
    // No 320x240 fallback here: a zero width or height gives an empty picture, which writeRgbaPng
    // refuses. The off test also uses GPUSTAT rather than displayDisabled.
    width = gpu.displayWidth;
    height = gpu.displayHeight;
    pixels.assign(static_cast<size_t>(width) * height, kOpaqueBlack);
    if (gpu.readGpustat() & Gpu::kStatusDisplayOff) return;
    for (uint32_t i = 0; i < height; ++i) {
        const uint32_t y = (gpu.displayY + i) % Gpu::kVramHeight;
        // Three bytes per pixel are packed across halfwords from displayX: byte b lies in halfword
        // b/2, low byte when b is even. E.g. pixel 1 takes bytes 3, 4, 5: the high byte of
        // halfword 1 as red, then both bytes of halfword 2.
        auto byteAt = [&](uint32_t b) -> uint32_t {
            uint16_t halfword = readVramPixel(gpu, (gpu.displayX + b / 2) % Gpu::kVramWidth, y);
            return (b & 1) ? uint32_t{halfword} >> 8 : halfword & 0xFFu;
        };
        uint32_t* out = &pixels[static_cast<size_t>(i) * width];
        for (uint32_t j = 0; j < width; ++j) {
            out[j] = kOpaqueBlack | (byteAt(3 * j + 2) << 16) | (byteAt(3 * j + 1) << 8) | byteAt(3 * j);
        }
    }
}

bool writeRgbaPng(const std::string& path, const RgbaPixels& pixels, uint32_t width, uint32_t height) {
    // Checked before the raw pointer reaches the PNG writer, which is given only a width and a
    // height.
    if (width == 0 || height == 0 || pixels.size() < static_cast<size_t>(width) * height) return false;
    return writePngFile(path, width, height, reinterpret_cast<const uint8_t*>(pixels.data()));
}

bool writeVramPng(const std::string& path, const Gpu& gpu) {
    RgbaPixels pixels(Gpu::kVramPixels);
    std::transform(gpu.vram.begin(), gpu.vram.begin() + Gpu::kVramPixels, pixels.begin(), rgbaFrom15);
    return writeRgbaPng(path, pixels, Gpu::kVramWidth, Gpu::kVramHeight);
}

bool writeBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing first lets a write error show in the stream state that is returned.
    out.flush();
    return static_cast<bool>(out);
}

bool writeWavFile(const std::string& path, const std::vector<int16_t>& samples) {
    // Longer sound is cut to kWavMaxSamples so the 32-bit size fields cannot overflow; n is the
    // data byte count, at most kWavMaxDataBytes.
    const uint64_t kept = std::min<uint64_t>(samples.size(), kWavMaxSamples);
    const uint32_t n = static_cast<uint32_t>(kept * 2);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    putLe32(out, n + 36);
    out.write("WAVEfmt ", 8);
    // fmt chunk: length 16, PCM format 1, 2 channels, 44100 Hz, 44100 * 4 = 176400 bytes per
    // second, 4 bytes per stereo frame, 16 bits per sample.
    putLe32(out, 16);
    putLe16(out, 1);
    putLe16(out, 2);
    putLe32(out, 44100);
    putLe32(out, 176400);
    putLe16(out, 4);
    putLe16(out, 16);
    out.write("data", 4);
    putLe32(out, n);
    if constexpr (std::endian::native == std::endian::little) {
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(n));
    } else {
        for (uint64_t i = 0; i < kept; ++i) putLe16(out, static_cast<uint16_t>(samples[i]));
    }
    out.flush();
    // A file that failed to open also ends up here, since writes to a failed stream fail.
    if (!out) {
        std::cerr << "[BOOT] cannot write " << path << "\n";
        return false;
    }
    if (kept != samples.size()) {
        // Whole seconds of stereo frames, rounded down; e.g. kWavMaxSamples = 2147483628 samples
        // gives 24347 s.
        std::cerr << "[BOOT] " << path << ": the sound is longer than a WAV file holds; only its first "
                  << kept / 2 / 44100 << " s are written\n";
        return false;
    }
    return true;
}

}  // namespace zevrik
