#pragma once
// A small MDEC encoder written from the format, independent of the decoders:
// quantised levels in scan order become run-length codes, and a
// floating-point inverse DCT gives the picture those codes stand for.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace zevrik::test::mdec_encoder {

constexpr uint16_t kEnd = 0xFE00;

// The JPEG zigzag order, walked along the anti-diagonals.
inline std::array<int, 64> zigzag() {
    std::array<int, 64> order{};
    int k = 0;
    for (int s = 0; s < 15; ++s) {
        const int lo = std::max(0, s - 7), hi = std::min(s, 7);
        for (int i = lo; i <= hi; ++i) {
            const int row = (s & 1) ? i : s - i;
            order[k++] = row * 8 + (s - row);
        }
    }
    return order;
}

// The orthonormal 8-point IDCT basis scaled by 2^16, row = frequency.
inline std::array<int16_t, 64> idctMatrix() {
    std::array<int16_t, 64> m{};
    for (int f = 0; f < 8; ++f) {
        for (int x = 0; x < 8; ++x) {
            const double c = (f == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * f * std::numbers::pi / 16);
            m[8 * f + x] = static_cast<int16_t>(std::lround(c * 32768));
        }
    }
    return m;
}

// MPEG-1's default intra quantiser matrix in natural order; returned in scan order.
inline std::array<uint8_t, 64> intraQuant() {
    static constexpr uint8_t natural[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
        34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
        35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    std::array<uint8_t, 64> scan{};
    const auto order = zigzag();
    for (int k = 0; k < 64; ++k) scan[k] = natural[order[k]];
    scan[0] = 2;
    return scan;
}

inline std::vector<uint32_t> packCodes(std::vector<uint16_t> codes) {
    if (codes.size() & 1) codes.push_back(kEnd);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < codes.size(); i += 2) words.push_back(codes[i] | uint32_t(codes[i + 1]) << 16);
    return words;
}

// One block as the test encodes it: quantised levels in scan order and the scale.
struct EncodedBlock {
    std::array<int, 64> levels{};
    int scale = 0;

    void appendCodes(std::vector<uint16_t>& codes) const {
        codes.push_back(static_cast<uint16_t>(scale << 10 | (levels[0] & 0x3FF)));
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (levels[k] == 0) {
                ++run;
                continue;
            }
            codes.push_back(static_cast<uint16_t>(run << 10 | (levels[k] & 0x3FF)));
            run = 0;
        }
        codes.push_back(kEnd);
    }

    // Coefficients in natural order after the decoder's integer dequantisation.
    std::array<double, 64> dequantised(const std::array<uint8_t, 64>& quant) const {
        const auto order = zigzag();
        std::array<double, 64> c{};
        for (int k = 0; k < 64; ++k) {
            int v = k == 0 ? levels[0] * quant[0] : (scale * quant[k] * levels[k] + 4) >> 3;
            if (scale == 0) v = levels[k] * 2;
            c[scale == 0 ? k : order[k]] = std::clamp(v, -1024, 1023);
        }
        return c;
    }
};

// Floating-point IDCT with the decoder's matrix (scale table >> 3, over 2^13).
inline std::array<double, 64> referenceIdct(const std::array<double, 64>& c, const std::array<int16_t, 64>& matrix) {
    std::array<double, 64> s{}, r{};
    for (int i = 0; i < 64; ++i) s[i] = (matrix[i] >> 3) / 8192.0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int m = 0; m < 8; ++m) {
                for (int n = 0; n < 8; ++n) sum += s[8 * m + y] * c[8 * m + n] * s[8 * n + x];
            }
            r[8 * y + x] = sum;
        }
    }
    return r;
}

inline EncodedBlock randomBlock(std::mt19937& rng, int maxAc, int scale) {
    EncodedBlock b;
    b.scale = scale;
    b.levels[0] = std::uniform_int_distribution<int>(-200, 200)(rng);
    std::uniform_int_distribution<int> pos(1, 63), level(-maxAc, maxAc);
    for (int i = 0; i < 10; ++i) b.levels[pos(rng)] = level(rng);
    return b;
}

}  // namespace zevrik::test::mdec_encoder
