// Draws the launcher's logo, a 256 x 256 RGBA picture: a dark disc in a red
// ring holding a light "Z", written as PNG (8-bit RGBA). Run by the build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr int kSize = 256;
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Rgb {
  float r, g, b;
};
constexpr Rgb kDisc{14, 14, 21};
constexpr Rgb kRing{215, 23, 42};
constexpr Rgb kLetter{236, 232, 225};

// Signed distance from point p to the segment a-b, minus half the width.
float strokeDistance(float px, float py, float ax, float ay, float bx, float by, float half) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float cx = ax + t * dx - px, cy = ay + t * dy - py;
  return std::sqrt(cx * cx + cy * cy) - half;
}

// Colour and coverage of one sample point (coordinates in pixels).
bool sample(float x, float y, Rgb& out) {
  const float c = kSize / 2.0f;
  const float r = std::hypot(x - c, y - c);
  if (r > 122.0f) return false;
  out = r > 104.0f ? kRing : kDisc;
  if (r > 104.0f) return true;
  // The "Z": two bars and a diagonal.
  const float half = 11.0f;
  const bool letter = strokeDistance(x, y, 78, 78, 178, 78, half) < 0 ||
                      strokeDistance(x, y, 78, 178, 178, 178, half) < 0 ||
                      strokeDistance(x, y, 174, 82, 82, 174, half + 1.5f) < 0;
  if (letter) out = kLetter;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_logo OUT.png\n");
    return 1;
  }
  std::vector<unsigned char> rgba(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgb c;
          if (sample(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples, c)) {
            r += c.r;
            g += c.g;
            b += c.b;
            covered += 1;
          }
        }
      }
      unsigned char* p = &rgba[(y * kSize + x) * 4];
      if (covered > 0) {
        p[0] = static_cast<unsigned char>(std::lround(r / covered));
        p[1] = static_cast<unsigned char>(std::lround(g / covered));
        p[2] = static_cast<unsigned char>(std::lround(b / covered));
      }
      p[3] = static_cast<unsigned char>(std::lround(255.0f * covered / (kSamples * kSamples)));
    }
  }
  return stbi_write_png(argv[1], kSize, kSize, 4, rgba.data(), kSize * 4) ? 0 : 1;
}
