#pragma once
// PNG codec of our own: the reader accepts every non-interlaced PNG of the
// five colour types and returns 8-bit RGBA; the writer always produces 8-bit
// RGBA with stored (uncompressed) DEFLATE blocks. Failures are one short
// message each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevrik {

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4: rows top down, R G B A
};

// Decodes a PNG held in memory. On failure returns nothing and, when `error`
// is given, replaces it with the message; on success `error` is untouched.
std::optional<PngImage> decodePng(const uint8_t* data, size_t size, std::string* error = nullptr);
// Reads a whole PNG file (at most 256 MiB) and decodes it.
std::optional<PngImage> readPngFile(const std::string& path, std::string* error = nullptr);

// The PNG file of a width x height RGBA8 picture (both at least 1).
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgba);
// encodePng, then the bytes written to `path` (created or truncated).
bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba);

// Writer steps: a chunk is its data length, the type, the data and the CRC-32
// of type and data; every multi-byte field of PNG is big-endian.
void appendPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);
void appendBe32(std::vector<uint8_t>& out, uint32_t value);

// CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320), as PNG chunks use it.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace zevrik
