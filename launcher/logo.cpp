/*
 * Checks a PNG's header for 8-bit RGBA before decoding it with stb_image, which is compiled into
 * this file as a static, PNG-only, memory-only decoder. decodeRgbaPng rejects other files early,
 * then decodes into a LogoImage that owns a copy of the pixels. decodeLogo applies it to the PNG
 * bytes linked into the program.
 */
#include "launcher/logo.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

extern const unsigned char launcher_logo_png[];
extern const std::size_t launcher_logo_png_size;

namespace launcher {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Per the PNG layout: 8 signature bytes, 4 length bytes, 4 "IHDR" bytes, then width and height of
// 4 bytes each put the bit depth at 8 + 4 + 4 + 4 + 4 = 24 and the colour type at 25.
constexpr std::size_t kBitDepthOffset = 24;   // in the IHDR chunk that follows the signature
constexpr std::size_t kColourTypeOffset = 25;
constexpr unsigned char kColourTypeRgba = 6;
// Larger pictures are refused before decoding.
constexpr int kMaxLogoSide = 4096;

}  // namespace

std::optional<LogoImage> decodeRgbaPng(const unsigned char* data, std::size_t size) {
  // A size of at least 26 bytes makes every fixed-offset read below, up to data[25], stay inside
  // the buffer.
  if (size <= kColourTypeOffset || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0 ||
      std::memcmp(data + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  if (data[kBitDepthOffset] != 8 || data[kColourTypeOffset] != kColourTypeRgba) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // stbi_info_from_memory reads only the header, so an oversized picture is refused before any
  // pixel memory is allocated; at most 4096 x 4096 x 4 bytes are decoded.
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) || w <= 0 || h <= 0 ||
      w > kMaxLogoSide || h > kMaxLogoSide) {
    return std::nullopt;
  }
  // Asking for 4 channels makes stb_image return RGBA whatever it reports in `channels`.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  LogoImage img;
  img.width = w;
  img.height = h;
  // The byte count is computed in std::size_t, and the stb buffer is freed right after the copy,
  // so the LogoImage alone owns the pixels.
  img.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return img;
}

std::optional<LogoImage> decodeLogo() { return decodeRgbaPng(launcher_logo_png, launcher_logo_png_size); }

}  // namespace launcher
