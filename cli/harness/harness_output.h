#pragma once
// The harness's output files: the display area and the whole VRAM as RGBA
// pictures (written as PNG), RAM images and the run's sound as a WAV file.

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

class Gpu;

// RGBA pixels, row-major from the top left: red in bits 0-7, green 8-15,
// blue 16-23, alpha (255) 24-31, so that the bytes in memory are R, G, B, A.
using RgbaPixels = std::vector<uint32_t>;

inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A 15-bit VRAM pixel as RGBA: each 5-bit component shifted left by 3; the
// mask bit is ignored.
uint32_t rgbaFrom15(uint16_t pixel);

// The VRAM pixel at row (y mod 512), column (x mod 1024).
uint16_t readVramPixel(const Gpu& gpu, uint32_t x, uint32_t y);
// The display area read as 15-bit pixels (black while the display is off).
void convertDisplay15ToRgba(const Gpu& gpu, RgbaPixels& pixels, uint32_t& width, uint32_t& height);
// The display area in its current mode, 15- or 24-bit.
void captureDisplayRgba(const Gpu& gpu, RgbaPixels& pixels, uint32_t& width, uint32_t& height);

// Writes RGBA pixels as a PNG file; false when it cannot be written.
bool writeRgbaPng(const std::string& path, const RgbaPixels& pixels, uint32_t width, uint32_t height);
// The whole 1024 x 512 VRAM as a 15-bit picture.
bool writeVramPng(const std::string& path, const Gpu& gpu);
// Bytes written whole to a binary file that replaces any earlier one.
bool writeBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A WAV file holds at most this many bytes of samples (its RIFF size field
// is 32 bits and counts 36 header bytes besides them), in whole stereo frames.
inline constexpr uint64_t kWavMaxDataBytes = (0xFFFFFFFFull - 36) & ~3ull;
// The number of 16-bit samples a WAV file of the harness holds.
inline constexpr uint64_t kWavMaxSamples = kWavMaxDataBytes / 2;

// Signed 16-bit samples, interleaved left and right, as a 44100 Hz stereo
// WAV file. Samples beyond kWavMaxSamples are left out and the result is
// then false, as it is when the file cannot be written; both failures write
// their line to standard error.
bool writeWavFile(const std::string& path, const std::vector<int16_t>& samples);

}  // namespace zevrik
