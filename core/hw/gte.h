#pragma once
// The geometry coprocessor (COP2): 32 data and 32 control registers and the
// fixed-point commands for transformation, perspective projection, lighting
// and depth cueing. Commands complete at once; overflows and clamps show only
// in FLAG. Beside the hardware it carries the widescreen ratio applied to
// projected x positions and a link to the shared widescreen stamp grid.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zevrik {

struct WidescreenState;
struct StateIO;

class Gte {
public:
    // Data register numbers.
    enum : uint32_t {
        kVXY0 = 0, kVZ0 = 1, kVXY1 = 2, kVZ1 = 3, kVXY2 = 4, kVZ2 = 5,
        kRGBC = 6, kOTZ = 7, kIR0 = 8, kIR1 = 9, kIR2 = 10, kIR3 = 11,
        kSXY0 = 12, kSXY1 = 13, kSXY2 = 14, kSXYP = 15,
        kSZ0 = 16, kSZ1 = 17, kSZ2 = 18, kSZ3 = 19,
        kRGB0 = 20, kRGB1 = 21, kRGB2 = 22, kRES1 = 23,
        kMAC0 = 24, kMAC1 = 25, kMAC2 = 26, kMAC3 = 27,
        kIRGB = 28, kORGB = 29, kLZCS = 30, kLZCR = 31,
    };
    // Control register numbers (first register of each matrix or vector).
    enum : uint32_t {
        kRT = 0, kTR = 5, kLLM = 8, kBK = 13, kLCM = 16, kFC = 21,
        kOFX = 24, kOFY = 25, kH = 26, kDQA = 27, kDQB = 28,
        kZSF3 = 29, kZSF4 = 30, kFLAG = 31,
    };

    static constexpr uint32_t kFlagErrorMask = 0x7F87E000;
    static constexpr uint32_t kFlagError = 0x80000000;
    static constexpr size_t kStateBlockSize = 296;

    uint32_t data[32] = {};
    uint32_t control[32] = {};
    int32_t shift = 0;
    int32_t ratioNum = 1;
    int32_t ratioDen = 1;
    uint64_t transformCount = 0;
    WidescreenState* widescreen = nullptr;
    uint8_t lm = 0;

    Gte() { reset(); }

    void reset();

    uint32_t readData(uint32_t n) const;
    uint32_t readControl(uint32_t n) const { return n < 32 ? control[n] : 0; }
    void writeData(uint32_t n, uint32_t value);
    void writeControl(uint32_t n, uint32_t value);

    // Runs the command word of a COP2 command instruction.
    void execute(uint32_t command);

    // The raw register block of the "GTE " save-state chunk (the chunk tag is
    // the CPU's business). Loading keeps the live widescreen ratio and link.
    void serializeBlock(StateIO& io);

    // The reciprocal seed table of the division unit (257 entries).
    static const std::array<uint8_t, 257>& unrTable();

private:
    using Vec3 = std::array<int64_t, 3>;
    using Mat3 = std::array<Vec3, 3>;

    int64_t macCheck(int k, int64_t value);
    void setMac(int k, int64_t value);
    void setIr(int k, int64_t value, bool lmClamp);
    void setMac0(int64_t value);
    // Sets MAC1..MAC3; returns the third row's sum, MAC-checked but neither
    // shifted nor cut to 32 bits.
    int64_t matrixMacs(const Mat3& m, const Vec3& v, const Vec3& t);
    void matrixStage(const Mat3& m, const Vec3& v, const Vec3& t);
    void pushColour();
    void depthCue(int64_t in1, int64_t in2, int64_t in3);
    Vec3 colourOfIr() const;
    void normalColour(int vector, int mode);
    void perspective(int vector, bool depthCue);
    void mvmva(uint32_t command);
    void averageZ(uint32_t zsfReg, int64_t sum);
    uint32_t divide(uint32_t h, uint32_t z);
    void clampFlag(int64_t value, int64_t lo, int64_t hi, uint32_t bit, uint32_t reg);

    Mat3 matrix(uint32_t first) const;
    Vec3 vector(int v) const;
    Vec3 translation(uint32_t first) const;
    Vec3 irVector() const;
    int64_t ir(int k) const { return static_cast<int16_t>(data[kIR0 + k]); }
    int64_t mac(int k) const { return static_cast<int32_t>(data[kMAC0 + k]); }
    int64_t rgbcByte(int k) const { return (data[kRGBC] >> (8 * k)) & 0xFF; }
};

}  // namespace zevrik
