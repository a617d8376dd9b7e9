/*
 * Emulates a geometry coprocessor with 32 data and 32 control registers. Register access goes
 * through readData, writeData and writeControl, which sign- or zero-extend, mirror or ignore some
 * registers. execute runs one command at a time: it sets the shift and lm mode from the command
 * word and clears FLAG, then combines building blocks that accumulate in 44-bit MAC values, clamp
 * into IR, the colour FIFO and the screen FIFO, and OR overflow bits into FLAG. Perspective
 * division uses a reciprocal table built at compile time, and the projected x can be scaled by
 * ratioNum/ratioDen before the screen position is passed to a widescreen object, when one is set.
 * serializeBlock saves and restores the registers in one fixed-size block.
 */
#include "core/hw/gte.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/hw/state_io.h"
#include "core/hw/widescreen_state.h"

namespace zevrik {
namespace {

// MAC1 to MAC3 hold 44-bit signed sums; a value at or above 2^43, or below -2^43, sets an overflow
// flag and wraps.
constexpr int64_t kMacMax = int64_t{1} << 43;
constexpr int64_t kInt32Max = 0x7FFFFFFF;
constexpr int64_t kInt32Min = -0x80000000LL;
// The largest quotient divide returns, both on overflow and after rounding.
constexpr uint32_t kMaxQuotient = 0x1FFFF;

// FLAG bits.
constexpr uint32_t kFlagMac0Pos = 1u << 16;
constexpr uint32_t kFlagMac0Neg = 1u << 15;
constexpr uint32_t kFlagSx = 1u << 14;
constexpr uint32_t kFlagSy = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagSz = 1u << 18;
constexpr uint32_t kFlagIr3 = 1u << 22;
// FLAG bits for k = 1..3 are laid out as follows. MAC overflow uses bits 30..28 when positive and
// 27..25 when negative. IR saturation uses bits 24..22, and colour saturation uses bits 21..19.
// kFlagIr3 equals flagIr(3).
constexpr uint32_t flagMacPos(int k) { return 1u << (31 - k); }
constexpr uint32_t flagMacNeg(int k) { return 1u << (28 - k); }
constexpr uint32_t flagIr(int k) { return 1u << (25 - k); }
constexpr uint32_t flagColour(int k) { return 1u << (22 - k); }

// Keeps the low 44 bits as a signed value, so 2^43 becomes -2^43; this is how an overflowed MAC
// wraps.
constexpr int64_t signExtend44(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20; }
constexpr int64_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
constexpr int64_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Entry i estimates the reciprocal of a normalised divisor near 0x8000 + 128 * i, less 0x101 so
// that it fits a byte. For example, i = 0 gives (1024 + 1) / 2 - 257 = 255, while i = 256 gives
// 256 - 257 = -1, which the max holds at 0.
constexpr std::array<uint8_t, 257> makeUnrTable() {
    std::array<uint8_t, 257> table{};
    for (int i = 0; i < 257; ++i) table[i] = static_cast<uint8_t>(std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101));
    return table;
}
// Computed at compile time: shared, immutable, and ready before first use.
constexpr std::array<uint8_t, 257> kUnrTable = makeUnrTable();

// A projected x far outside the screen range only matters through its sign
// and the overflow flags; bounding it keeps the ratio product in range.
constexpr int64_t kScaledXLimit = int64_t{1} << 40;

// x * num / den truncated toward zero, as a wide product would give it, for
// |x| <= kScaledXLimit and den > 0. The quotient is split so that no partial
// product leaves 64 bits; results beyond twice the limit saturate there, which
// the caller's clamp makes exact.
int64_t scaleByRatio(int64_t x, int32_t num, int32_t den) {
    const bool negative = (x < 0) != (num < 0);
    const uint64_t ux = x < 0 ? uint64_t(-x) : uint64_t(x);
    const uint64_t un = num < 0 ? uint64_t(-int64_t{num}) : uint64_t(num);
    const uint64_t ud = uint64_t(den);
    // Writing |x| as q * den + r gives x * num / den = q * num + r * num / den exactly under
    // truncation. Because r < den, r * num stays below 2^62, so only q * num needs the saturation
    // test. Example: x = 10, num = 3, den = 4 gives q = 2, r = 2 and 6 + 6 / 4 = 7, the truncation
    // of 7.5.
    const uint64_t q = ux / ud;
    const uint64_t r = ux % ud;
    constexpr uint64_t kSaturation = uint64_t(kScaledXLimit) * 2;
    const uint64_t magnitude =
        un != 0 && q > kSaturation / un ? kSaturation : q * un + r * un / ud;
    return negative ? -int64_t(magnitude) : int64_t(magnitude);
}

// Block words are copied with memcpy in host byte order, so offsets need no alignment.
void putBlockWord(uint8_t* block, size_t at, uint32_t v) { std::memcpy(block + at, &v, 4); }
uint32_t getBlockWord(const uint8_t* block, size_t at) {
    uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
}

}  // namespace

const std::array<uint8_t, 257>& Gte::unrTable() { return kUnrTable; }

void Gte::reset() {
    std::fill(std::begin(data), std::end(data), 0u);
    std::fill(std::begin(control), std::end(control), 0u);
    // LZCR matches what writing 0 to LZCS would give: the 32 leading zeros of 0.
    data[kLZCR] = 32;
}

uint32_t Gte::readData(uint32_t n) const {
    // Register numbers past 31 read as 0, and SXYP reads back the newest screen entry, SXY2.
    if (n > 31) return 0;
    if (n == kSXYP) return data[kSXY2];
    // IRGB and ORGB are both rebuilt from the current IR1..IR3. Each IR is divided by 128 and
    // clamped to 0..31 to fill one 5-bit field, IR1 lowest. For example, IR1 = 0x0F80 gives 31,
    // and any negative IR gives 0.
    if (n == kIRGB || n == kORGB) {
        uint32_t colour = 0;
        for (int k = 1; k <= 3; ++k) {
            const int64_t c = std::clamp<int64_t>(ir(k) >> 7, 0, 31);
            colour |= static_cast<uint32_t>(c) << (5 * (k - 1));
        }
        return colour;
    }
    return data[n];
}

void Gte::writeData(uint32_t n, uint32_t value) {
    switch (n) {
    case kVZ0: case kVZ1: case kVZ2: case kIR0: case kIR1: case kIR2: case kIR3:
        data[n] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
        break;
    case kOTZ: case kSZ0: case kSZ1: case kSZ2: case kSZ3:
        data[n] = value & 0xFFFF;
        break;
    case kSXYP:
        // A write to SXYP pushes onto the three-entry screen FIFO, dropping SXY0; nothing is
        // stored at SXYP itself.
        data[kSXY0] = data[kSXY1];
        data[kSXY1] = data[kSXY2];
        data[kSXY2] = value;
        break;
    case kIRGB:
        data[kIRGB] = value & 0x7FFF;
        // Each 5-bit field lands in bits 7..11 of its IR, that is, the field times 128, which is
        // the inverse of the read conversion.
        data[kIR1] = (value & 0x1F) << 7;
        data[kIR2] = (value & 0x3E0) << 2;
        data[kIR3] = (value >> 3) & 0xF80;
        break;
    case kLZCS:
        data[kLZCS] = value;
        // LZCR counts the leading bits equal to the sign bit. For example, 0xFFFF0000 is inverted
        // to 0x0000FFFF and gives 16, while 0 gives 32.
        data[kLZCR] = static_cast<uint32_t>(std::countl_zero(value >> 31 ? ~value : value));
        break;
    // ORGB and LZCR are derived from other registers, so writes to them are dropped.
    case kORGB: case kLZCR:
        break;
    default:
        if (n < 32) data[n] = value;
        break;
    }
}

void Gte::writeControl(uint32_t n, uint32_t value) {
    switch (n) {
    case 4: case 12: case 20: case kH: case kDQA: case kZSF3: case kZSF4:
        // These control registers keep only a signed 16-bit value, sign-extended in the stored
        // word.
        control[n] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
        break;
    case kFLAG:
        // The low 12 bits of FLAG cannot be written. The error summary bit is recomputed from the
        // bits in kFlagErrorMask rather than taken from the written value.
        control[kFLAG] = (value & 0x7FFFF000) | ((value & kFlagErrorMask) ? kFlagError : 0);
        break;
    default:
        if (n < 32) control[n] = value;
        break;
    }
}

// ---- building blocks -------------------------------------------------------

int64_t Gte::macCheck(int k, int64_t value) {
    if (value >= kMacMax) control[kFLAG] |= flagMacPos(k);
    else if (value < -kMacMax) control[kFLAG] |= flagMacNeg(k);
    return signExtend44(value);
}

void Gte::setMac(int k, int64_t value) {
    // MAC1..MAC3 keep the wrapped sum shifted right by 0 or 12, following the command's sf bit,
    // and truncated to 32 bits.
    data[kMAC0 + k] = static_cast<uint32_t>(macCheck(k, value) >> shift);
}

void Gte::setIr(int k, int64_t value, bool lmClamp) {
    // With lm set, the lower bound is 0 instead of -0x8000; hitting either bound sets that IR's
    // saturation flag.
    const int64_t lo = lmClamp ? 0 : -0x8000;
    if (value < lo) {
        value = lo;
        control[kFLAG] |= flagIr(k);
    } else if (value > 0x7FFF) {
        value = 0x7FFF;
        control[kFLAG] |= flagIr(k);
    }
    data[kIR0 + k] = static_cast<uint32_t>(static_cast<int32_t>(value));
}

void Gte::setMac0(int64_t value) {
    // MAC0 is checked against the signed 32-bit range and then keeps only the low 32 bits.
    if (value > kInt32Max) control[kFLAG] |= kFlagMac0Pos;
    else if (value < kInt32Min) control[kFLAG] |= kFlagMac0Neg;
    data[kMAC0] = static_cast<uint32_t>(value);
}

// Clamps `value` into [lo, hi], stores it in data register `reg` and sets
// `bit` of FLAG when it had to be clamped.
void Gte::clampFlag(int64_t value, int64_t lo, int64_t hi, uint32_t bit, uint32_t reg) {
    if (value < lo || value > hi) {
        control[kFLAG] |= bit;
        value = std::clamp(value, lo, hi);
    }
    data[reg] = static_cast<uint32_t>(static_cast<int32_t>(value));
}

Gte::Mat3 Gte::matrix(uint32_t first) const {
    Mat3 m;
    // Nine signed 16-bit elements are packed two per word in row-major order: element i is in word
    // first + i / 2, with odd i in the high half. So element 3, m[1][0], is the high half of word
    // first + 1, and word first + 4 supplies only m[2][2], from its low half.
    for (int i = 0; i < 9; ++i) {
        const uint32_t w = control[first + i / 2];
        m[i / 3][i % 3] = (i & 1) ? hi16(w) : lo16(w);
    }
    return m;
}

Gte::Vec3 Gte::vector(int v) const {
    const uint32_t xy = data[kVXY0 + 2 * v];
    return {lo16(xy), hi16(xy), lo16(data[kVZ0 + 2 * v])};
}

Gte::Vec3 Gte::translation(uint32_t first) const {
    return {static_cast<int32_t>(control[first]), static_cast<int32_t>(control[first + 1]),
            static_cast<int32_t>(control[first + 2])};
}

Gte::Vec3 Gte::irVector() const { return {ir(1), ir(2), ir(3)}; }

int64_t Gte::matrixMacs(const Mat3& m, const Vec3& v, const Vec3& t) {
    int64_t sum = 0;
    for (int k = 1; k <= 3; ++k) {
        const Vec3& row = m[k - 1];
        // The translation is scaled by 4096 to match the 12 fraction bits of the matrix elements.
        // Each partial sum is checked and wrapped, so an overflow partway through changes the
        // result as well as FLAG.
        int64_t acc = t[k - 1] * 4096;
        acc = macCheck(k, acc + row[0] * v[0]);
        acc = macCheck(k, acc + row[1] * v[1]);
        sum = macCheck(k, acc + row[2] * v[2]);
        data[kMAC0 + k] = static_cast<uint32_t>(sum >> shift);
    }
    // The returned value is the last row's full 44-bit sum before the shift, which perspective
    // uses as the depth.
    return sum;
}

void Gte::matrixStage(const Mat3& m, const Vec3& v, const Vec3& t) {
    matrixMacs(m, v, t);
    for (int k = 1; k <= 3; ++k) setIr(k, mac(k), lm);
}

void Gte::pushColour() {
    // The top byte of RGBC is kept as the code byte of every pushed colour.
    uint32_t rgb = data[kRGBC] & 0xFF000000;
    for (int k = 1; k <= 3; ++k) {
        int64_t c = mac(k) >> 4;
        // MAC / 16 must fit a byte. For example, MAC1 = 0x1000 gives 256, which sets the colour
        // flag and becomes 255.
        if (c < 0 || c > 0xFF) {
            control[kFLAG] |= flagColour(k);
            c = std::clamp<int64_t>(c, 0, 0xFF);
        }
        rgb |= static_cast<uint32_t>(c) << (8 * (k - 1));
    }
    data[kRGB0] = data[kRGB1];
    data[kRGB1] = data[kRGB2];
    data[kRGB2] = rgb;
}

void Gte::depthCue(int64_t in1, int64_t in2, int64_t in3) {
    const int64_t in[3] = {in1, in2, in3};
    const Vec3 fc = translation(kFC);
    for (int k = 1; k <= 3; ++k) {
        // The first pass leaves in IR the distance from `in` to the far colour FC, clamped with lm
        // off so it may be negative. The second pass, IR * IR0 + in, then moves each component
        // from `in` toward FC by the IR0 fraction.
        setMac(k, fc[k - 1] * 4096 - in[k - 1]);
        setIr(k, mac(k), false);
    }
    const int64_t ir0 = ir(0);
    for (int k = 1; k <= 3; ++k) {
        setMac(k, ir(k) * ir0 + in[k - 1]);
        setIr(k, mac(k), lm);
    }
}

Gte::Vec3 Gte::colourOfIr() const {
    // The colour bytes are scaled by 16 so that the shift by 4 in pushColour restores byte units.
    return {rgbcByte(0) * ir(1) * 16, rgbcByte(1) * ir(2) * 16, rgbcByte(2) * ir(3) * 16};
}

enum { kModePlain, kModeColour, kModeDepth };

void Gte::normalColour(int v, int mode) {
    // The light matrix times normal v gives intensities in IR. The colour matrix plus the
    // background colour then turns those into a colour before the mode step.
    matrixStage(matrix(kLLM), vector(v), Vec3{0, 0, 0});
    matrixStage(matrix(kLCM), irVector(), translation(kBK));
    if (mode == kModeColour) {
        const Vec3 c = colourOfIr();
        for (int k = 1; k <= 3; ++k) {
            setMac(k, c[k - 1]);
            setIr(k, mac(k), lm);
        }
    } else if (mode == kModeDepth) {
        const Vec3 c = colourOfIr();
        depthCue(c[0], c[1], c[2]);
    }
    pushColour();
}

uint32_t Gte::divide(uint32_t h, uint32_t z) {
    // This test also catches z = 0, since every h is at least 0: the quotient saturates and the
    // divide flag is set.
    if (h >= 2 * z) {
        control[kFLAG] |= kFlagDivide;
        return kMaxQuotient;
    }
    // Shifting z left by its leading zeros within 16 bits puts d in 0x8000..0xFFFF. The table
    // index (d - 0x7FC0) >> 7 therefore runs from 0 at 0x8000 to 256 at 0xFFFF, which is why the
    // table has 257 entries.
    const int n = std::countl_zero(static_cast<uint16_t>(z));
    int64_t d = int64_t{z} << n;
    const int64_t u = kUnrTable[static_cast<size_t>((d - 0x7FC0) >> 7)] + 0x101;
    // These two lines refine the table estimate u into a fixed-scale reciprocal of d. h is shifted
    // by the same n so the normalisation cancels, and adding 0x8000 before the final shift by 16
    // rounds to nearest.
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const int64_t q = ((int64_t{h} << n) * d + 0x8000) >> 16;
    return static_cast<uint32_t>(std::min<int64_t>(q, kMaxQuotient));
}

void Gte::perspective(int v, bool withDepthCue) {
    // The depth is the whole sum shifted by 12, whatever sf says: without sf
    // MAC3 holds only its low 32 bits. With sf both are the same value.
    const int64_t depth = matrixMacs(matrix(kRT), vector(v), translation(kTR)) >> 12;
    setIr(1, mac(1), lm);
    setIr(2, mac(2), lm);
    if (shift == 12) {
        setIr(3, mac(3), lm);
    } else {
        // Without sf the clamp of IR3 is flagged from the depth.
        data[kIR3] = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(mac(3), lm ? 0 : -0x8000, 0x7FFF)));
        if (depth < -0x8000 || depth > 0x7FFF) control[kFLAG] |= kFlagIr3;
    }

    data[kSZ0] = data[kSZ1];
    data[kSZ1] = data[kSZ2];
    data[kSZ2] = data[kSZ3];
    clampFlag(depth, 0, 0xFFFF, kFlagSz, kSZ3);

    // The low 16 bits of H are divided by the new SZ3, so a zero or small depth saturates through
    // divide.
    const int64_t q = divide(control[kH] & 0xFFFF, data[kSZ3]);
    ++transformCount;

    // The ratio scales only the horizontal product, before OFX is added. Example: ratioNum 3 and
    // ratioDen 4 turn q * IR1 = 4000 into 3000. Equal values, or a denominator of 0 or below,
    // leave x unscaled. The clamp before the call meets scaleByRatio's input bound.
    int64_t x = q * ir(1);
    if (ratioNum != ratioDen && ratioDen > 0) {
        x = std::clamp<int64_t>(x, -kScaledXLimit, kScaledXLimit);
        x = scaleByRatio(x, ratioNum, ratioDen);
        x = std::clamp<int64_t>(x, -kScaledXLimit, kScaledXLimit);
    }
    x += static_cast<int32_t>(control[kOFX]);
    const int64_t y = q * ir(2) + static_cast<int32_t>(control[kOFY]);
    // x only sets the MAC0 overflow flags; MAC0 itself receives y.
    if (x > kInt32Max) control[kFLAG] |= kFlagMac0Pos;
    else if (x < kInt32Min) control[kFLAG] |= kFlagMac0Neg;
    setMac0(y);

    // The screen coordinates are the integer parts of the 16.16 sums, saturated to -0x400..0x3FF
    // with the SX or SY flag.
    int64_t sx = x >> 16;
    int64_t sy = y >> 16;
    if (sx < -0x400 || sx > 0x3FF) {
        control[kFLAG] |= kFlagSx;
        sx = std::clamp<int64_t>(sx, -0x400, 0x3FF);
    }
    if (sy < -0x400 || sy > 0x3FF) {
        control[kFLAG] |= kFlagSy;
        sy = std::clamp<int64_t>(sy, -0x400, 0x3FF);
    }
    data[kSXY0] = data[kSXY1];
    data[kSXY1] = data[kSXY2];
    // sx is masked to 16 bits so that a negative value does not spill into the y half.
    data[kSXY2] = (static_cast<uint32_t>(sy) << 16) | (static_cast<uint32_t>(sx) & 0xFFFF);
    if (widescreen) widescreen->stampVertex(static_cast<int32_t>(sx), static_cast<int32_t>(sy));

    if (withDepthCue) {
        // Depth cue: MAC0 = q * DQA + DQB, and IR0 is MAC0 / 4096, saturated to 0..0x1000 with the
        // IR0 flag.
        const int64_t w = q * lo16(control[kDQA]) + static_cast<int32_t>(control[kDQB]);
        setMac0(w);
        clampFlag(w >> 12, 0, 0x1000, kFlagIr0, kIR0);
    }
}

void Gte::mvmva(uint32_t command) {
    Mat3 m;
    // Command bits 17..18 pick the matrix. Bits 15..16 pick the vector, with 3 meaning IR1..IR3.
    // Bits 13..14 pick the translation, with 2 meaning the far colour and 3 meaning none.
    switch ((command >> 17) & 3) {
    case 0: m = matrix(kRT); break;
    case 1: m = matrix(kLLM); break;
    case 2: m = matrix(kLCM); break;
    default: {
        // The unused selector reads a mix of the colour and the rotation matrix.
        const int64_t r = rgbcByte(0) * 16;
        const int64_t rt13 = lo16(control[1]);
        const int64_t rt22 = lo16(control[2]);
        m = Mat3{Vec3{-r, r, ir(0)}, Vec3{rt13, rt13, rt13}, Vec3{rt22, rt22, rt22}};
        break;
    }
    }
    const uint32_t vsel = (command >> 15) & 3;
    const Vec3 v = vsel == 3 ? irVector() : vector(static_cast<int>(vsel));
    switch ((command >> 13) & 3) {
    case 0: matrixStage(m, v, translation(kTR)); break;
    case 1: matrixStage(m, v, translation(kBK)); break;
    case 3: matrixStage(m, v, Vec3{0, 0, 0}); break;
    default: {
        // The far colour goes through the first column only to be lost: it
        // reaches FLAG, while the result is the product of the other columns.
        const Vec3 fc = translation(kFC);
        for (int k = 1; k <= 3; ++k) {
            const Vec3& row = m[k - 1];
            const int64_t first = macCheck(k, fc[k - 1] * 4096 + row[0] * v[0]) >> shift;
            if (first < -0x8000 || first > 0x7FFF) control[kFLAG] |= flagIr(k);
            const int64_t second = macCheck(k, row[1] * v[1]);
            setMac(k, row[2] * v[2] + second);
            setIr(k, mac(k), lm);
        }
        break;
    }
    }
}

void Gte::averageZ(uint32_t zsfReg, int64_t sum) {
    // The ZSF scale times the summed depths goes to MAC0, and that value / 4096, saturated to
    // 0..0xFFFF, becomes OTZ.
    const int64_t v = lo16(control[zsfReg]) * sum;
    setMac0(v);
    clampFlag(v >> 12, 0, 0xFFFF, kFlagSz, kOTZ);
}

// ---- commands --------------------------------------------------------------

void Gte::execute(uint32_t command) {
    // Bit 19 selects a shift of 12, and bit 10 selects the non-negative IR clamp, for every step
    // of this command.
    shift = (command & (1u << 19)) ? 12 : 0;
    lm = static_cast<uint8_t>((command >> 10) & 1);
    // FLAG reports only the current command; unknown command numbers still clear it.
    control[kFLAG] = 0;

    switch (command & 0x3F) {
    case 0x01:  // RTPS
        perspective(0, true);
        break;
    case 0x06: {  // NCLIP
        const int64_t x0 = lo16(data[kSXY0]), y0 = hi16(data[kSXY0]);
        const int64_t x1 = lo16(data[kSXY1]), y1 = hi16(data[kSXY1]);
        const int64_t x2 = lo16(data[kSXY2]), y2 = hi16(data[kSXY2]);
        // This is twice the signed area of the screen triangle SXY0, SXY1, SXY2, and its sign
        // gives the winding. For example, (0,0), (1,0), (0,1) gives 1.
        setMac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
        break;
    }
    case 0x0C: {  // OP
        // The low halves of control words 0, 2 and 4 are what matrix(0) would read as the
        // diagonal, and the result is their cross product with IR1..IR3.
        const int64_t d1 = lo16(control[0]), d2 = lo16(control[2]), d3 = lo16(control[4]);
        const int64_t i1 = ir(1), i2 = ir(2), i3 = ir(3);
        setMac(1, i3 * d2 - i2 * d3);
        setMac(2, i1 * d3 - i3 * d1);
        setMac(3, i2 * d1 - i1 * d2);
        for (int k = 1; k <= 3; ++k) setIr(k, mac(k), lm);
        break;
    }
    case 0x10:  // DPCS
        // Each RGBC byte shifted by 16 equals the byte times 4096 times 16, the scale depthCue
        // works in.
        depthCue(rgbcByte(0) << 16, rgbcByte(1) << 16, rgbcByte(2) << 16);
        pushColour();
        break;
    case 0x11:  // INTPL
        depthCue(ir(1) * 4096, ir(2) * 4096, ir(3) * 4096);
        pushColour();
        break;
    case 0x12:  // MVMVA
        mvmva(command);
        break;
    case 0x13:  // NCDS
        normalColour(0, kModeDepth);
        break;
    case 0x14: {  // CDP
        matrixStage(matrix(kLCM), irVector(), translation(kBK));
        const Vec3 c = colourOfIr();
        depthCue(c[0], c[1], c[2]);
        pushColour();
        break;
    }
    case 0x16:  // NCDT
        for (int v = 0; v < 3; ++v) normalColour(v, kModeDepth);
        break;
    case 0x1B:  // NCCS
        normalColour(0, kModeColour);
        break;
    case 0x1C: {  // CC
        matrixStage(matrix(kLCM), irVector(), translation(kBK));
        const Vec3 c = colourOfIr();
        for (int k = 1; k <= 3; ++k) {
            setMac(k, c[k - 1]);
            setIr(k, mac(k), lm);
        }
        pushColour();
        break;
    }
    case 0x1E:  // NCS
        normalColour(0, kModePlain);
        break;
    case 0x20:  // NCT
        for (int v = 0; v < 3; ++v) normalColour(v, kModePlain);
        break;
    case 0x28:  // SQR
        for (int k = 1; k <= 3; ++k) {
            setMac(k, ir(k) * ir(k));
            setIr(k, mac(k), lm);
        }
        break;
    case 0x29: {  // DCPL
        const Vec3 c = colourOfIr();
        depthCue(c[0], c[1], c[2]);
        pushColour();
        break;
    }
    case 0x2A:  // DPCT
        for (int i = 0; i < 3; ++i) {
            // pushColour advances the FIFO, so each pass reads the next older entry at RGB0, and
            // the three original colours are processed in order.
            const uint32_t rgb = data[kRGB0];
            depthCue(int64_t{rgb & 0xFF} << 16, int64_t{(rgb >> 8) & 0xFF} << 16, int64_t{(rgb >> 16) & 0xFF} << 16);
            pushColour();
        }
        break;
    case 0x2D:  // AVSZ3
        // AVSZ3 sums the three newest depths, SZ1..SZ3; AVSZ4 adds SZ0 as well.
        averageZ(kZSF3, int64_t{data[kSZ1] & 0xFFFF} + (data[kSZ2] & 0xFFFF) + (data[kSZ3] & 0xFFFF));
        break;
    case 0x2E:  // AVSZ4
        averageZ(kZSF4, int64_t{data[kSZ0] & 0xFFFF} + (data[kSZ1] & 0xFFFF) + (data[kSZ2] & 0xFFFF) +
                            (data[kSZ3] & 0xFFFF));
        break;
    case 0x30:  // RTPT
        // Only the third vertex updates MAC0 and IR0 through the depth cue.
        perspective(0, false);
        perspective(1, false);
        perspective(2, true);
        break;
    case 0x3D: {  // GPF
        const int64_t ir0 = ir(0);
        for (int k = 1; k <= 3; ++k) {
            setMac(k, ir0 * ir(k));
            setIr(k, mac(k), lm);
        }
        pushColour();
        break;
    }
    case 0x3E: {  // GPL
        const int64_t ir0 = ir(0);
        for (int k = 1; k <= 3; ++k) {
            // The previous MAC is shifted back up by the same shift, so the addend and the product
            // share one scale.
            setMac(k, ir0 * ir(k) + mac(k) * (int64_t{1} << shift));
            setIr(k, mac(k), lm);
        }
        pushColour();
        break;
    }
    case 0x3F:  // NCCT
        for (int v = 0; v < 3; ++v) normalColour(v, kModeColour);
        break;
    default:
        break;
    }

    // The error summary bit is derived once, after every flag of the command has been set.
    if (control[kFLAG] & kFlagErrorMask) control[kFLAG] |= kFlagError;
}

// ---- save state ------------------------------------------------------------

void Gte::serializeBlock(StateIO& io) {
    // Layout: data words at offset 0, control words at 128, shift at 256, the ratio at 260 and
    // 264, transformCount at 272 and lm at 288.
    uint8_t block[kStateBlockSize] = {};  // unused bytes and the link slot stay 0
    if (!io.loading) {
        for (uint32_t i = 0; i < 32; ++i) {
            putBlockWord(block, 4 * i, data[i]);
            putBlockWord(block, 128 + 4 * i, control[i]);
        }
        putBlockWord(block, 256, static_cast<uint32_t>(shift));
        putBlockWord(block, 260, static_cast<uint32_t>(ratioNum));
        putBlockWord(block, 264, static_cast<uint32_t>(ratioDen));
        std::memcpy(block + 272, &transformCount, 8);
        block[288] = lm;
        io.bytes(block, sizeof block);
        return;
    }
    io.bytes(block, sizeof block);
    // A failed read leaves every register as it was.
    if (!io.ok) return;
    for (uint32_t i = 0; i < 32; ++i) {
        data[i] = getBlockWord(block, 4 * i);
        control[i] = getBlockWord(block, 128 + 4 * i);
    }
    // A stored shift other than 12 loads as 0, and lm keeps only its low bit, so a damaged block
    // cannot select any other mode.
    shift = getBlockWord(block, 256) == 12 ? 12 : 0;
    // The ratio at 260 and 264 belongs with the live widescreen setting, as
    // the stamp link does: a state taken with another setting must not
    // narrow the 3D view on its own, and a damaged denominator never divides.
    std::memcpy(&transformCount, block + 272, 8);
    lm = block[288] & 1;
}

}  // namespace zevrik
