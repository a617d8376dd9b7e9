// The launcher's logo, embedded in the program as a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace launcher {

struct LogoImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight (not premultiplied) alpha
};

// Decodes an 8-bit RGBA PNG; none for any other colour type or bit depth, or
// a decoding error.
std::optional<LogoImage> decodeRgbaPng(const unsigned char* data, std::size_t size);

// The embedded logo, 256 x 256.
std::optional<LogoImage> decodeLogo();

}  // namespace launcher
