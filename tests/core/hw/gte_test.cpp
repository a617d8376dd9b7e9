// The GTE: register interface, the division table, command cases against an
// independent reference model (python, unbounded integers), hand cases from
// the hardware documentation, and the widescreen link.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/hw/gte.h"
#include "core/hw/widescreen_state.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

constexpr uint32_t kCop2 = 0x4A000000;
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t kRtps = kCop2 | 0x01;
constexpr uint32_t kAvsz3 = kCop2 | 0x2D;

// ---- register interface ------------------------------------------------------

TEST(GteTest, RegisterReadsAndWrites) {
    Gte g;
    for (uint32_t n = 0; n < 32; ++n) {
        EXPECT_EQ(g.readData(n), n == Gte::kLZCR ? 32u : 0u) << n;
        EXPECT_EQ(g.readControl(n), 0u) << n;
    }
    g.writeData(Gte::kVZ0, 0xFFFF8000);
    EXPECT_EQ(g.readData(Gte::kVZ0), 0xFFFF8000u);
    g.writeData(Gte::kVZ0, 0x00018000);
    EXPECT_EQ(g.readData(Gte::kVZ0), 0xFFFF8000u);
    g.writeData(Gte::kSZ1, 0xFFFF8000);
    EXPECT_EQ(g.readData(Gte::kSZ1), 0x00008000u);

    const struct {
        uint32_t value, lzcr;
    } lzc[] = {{0x12345678, 3}, {0xF0000000, 4}, {0, 32}, {0xFFFFFFFF, 32}, {0x80000000, 1}, {1, 31}};
    for (const auto& c : lzc) {
        g.writeData(Gte::kLZCS, c.value);
        EXPECT_EQ(g.readData(Gte::kLZCR), c.lzcr) << std::hex << c.value;
        EXPECT_EQ(g.readData(Gte::kLZCS), c.value);
    }
    g.writeData(Gte::kLZCR, 5);
    EXPECT_EQ(g.readData(Gte::kLZCR), 31u) << "LZCR is read-only";

    g.writeData(Gte::kIRGB, 0xFFFF);
    EXPECT_EQ(g.readData(Gte::kIR1), 0xF80u);
    EXPECT_EQ(g.readData(Gte::kIR2), 0xF80u);
    EXPECT_EQ(g.readData(Gte::kIR3), 0xF80u);
    g.writeData(Gte::kIR1, static_cast<uint32_t>(-5));
    g.writeData(Gte::kIR2, 0x1000);
    g.writeData(Gte::kIR3, 0x80);
    EXPECT_EQ(g.readData(Gte::kIRGB), (1u << 10) | (31u << 5));
    EXPECT_EQ(g.readData(Gte::kORGB), (1u << 10) | (31u << 5));

    g.writeData(Gte::kSXY0, 1);
    g.writeData(Gte::kSXY1, 2);
    g.writeData(Gte::kSXY2, 3);
    g.writeData(Gte::kSXYP, 4);
    EXPECT_EQ(g.readData(Gte::kSXY0), 2u);
    EXPECT_EQ(g.readData(Gte::kSXY1), 3u);
    EXPECT_EQ(g.readData(Gte::kSXY2), 4u);
    EXPECT_EQ(g.readData(Gte::kSXYP), 4u);
    EXPECT_EQ(g.readData(32), 0u);
    g.writeData(40, 1);  // ignored

    const struct {
        uint32_t value, flag;
    } flags[] = {{0x80001000, 0x00001000}, {0x01000000, 0x81000000}, {0x00400000, 0x00400000}, {0xFFF, 0}};
    for (const auto& c : flags) {
        g.writeControl(Gte::kFLAG, c.value);
        EXPECT_EQ(g.readControl(Gte::kFLAG), c.flag) << std::hex << c.value;
    }
    g.writeControl(Gte::kH, 0x8000);
    EXPECT_EQ(g.readControl(Gte::kH), 0xFFFF8000u);
    g.writeControl(Gte::kTR, 0x8000);
    EXPECT_EQ(g.readControl(Gte::kTR), 0x8000u);
    EXPECT_EQ(g.readControl(32), 0u);
}

// ---- reference model ---------------------------------------------------------

struct Reference {
    std::vector<uint32_t> unr;
    std::vector<std::vector<uint32_t>> cases;  // cmd, num, den, 64 in, 64 out
};

const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        const auto script = test::readFile(std::filesystem::path(ZEVRIK_SOURCE_DIR) / "tests/core/hw/oracles/gte_reference.py");
        std::string output;
        if (test::runPython(std::string(script.begin(), script.end()), {"20240601", "60"}, &output) != 0) return r;
        std::istringstream lines(output);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::vector<uint32_t> values;
            std::string token;
            while (words >> token) values.push_back(static_cast<uint32_t>(std::stoul(token, nullptr, 16)));
            if (first) r.unr = values;
            else r.cases.push_back(values);
            first = false;
        }
        return r;
    }();
    return ref;
}

TEST(GteTest, DivisionTableMatchesTheFormula) {
    const auto& table = Gte::unrTable();
    // The first entries as printed in the hardware documentation.
    const uint8_t documented[16] = {0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xF1,
                                    0xEF, 0xEE, 0xEC, 0xEA, 0xE8, 0xE6, 0xE4, 0xE3};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(table[i], documented[i]) << i;
    EXPECT_EQ(table[256], 0);
    const Reference& ref = reference();
    ASSERT_EQ(ref.unr.size(), 257u);
    for (size_t i = 0; i < 257; ++i) EXPECT_EQ(table[i], ref.unr[i]) << "entry " << i;
}

const char* commandName(uint32_t funct) {
    switch (funct) {
    case 0x01: return "RTPS";
    case 0x06: return "NCLIP";
    case 0x0C: return "OP";
    case 0x10: return "DPCS";
    case 0x11: return "INTPL";
    case 0x12: return "MVMVA";
    case 0x13: return "NCDS";
    case 0x14: return "CDP";
    case 0x16: return "NCDT";
    case 0x1B: return "NCCS";
    case 0x1C: return "CC";
    case 0x1E: return "NCS";
    case 0x20: return "NCT";
    case 0x28: return "SQR";
    case 0x29: return "DCPL";
    case 0x2A: return "DPCT";
    case 0x2D: return "AVSZ3";
    case 0x2E: return "AVSZ4";
    case 0x30: return "RTPT";
    case 0x3D: return "GPF";
    case 0x3E: return "GPL";
    case 0x3F: return "NCCT";
    default: return "unknown";
    }
}

TEST(GteTest, CommandsMatchTheReferenceModel) {
    const Reference& ref = reference();
    ASSERT_GE(ref.cases.size(), 24u * 60u);
    int failures = 0;
    for (const auto& c : ref.cases) {
        ASSERT_EQ(c.size(), 3u + 128u);
        Gte g;
        std::copy(c.begin() + 3, c.begin() + 35, g.data);
        std::copy(c.begin() + 35, c.begin() + 67, g.control);
        g.ratioNum = static_cast<int32_t>(c[1]);
        g.ratioDen = static_cast<int32_t>(c[2]);
        g.execute(c[0]);
        for (uint32_t i = 0; i < 64 && failures < 20; ++i) {
            const uint32_t got = i < 32 ? g.data[i] : g.control[i - 32];
            if (got != c[67 + i]) {
                ++failures;
                ADD_FAILURE() << commandName(c[0] & 0x3F) << " command 0x" << std::hex << c[0] << " ratio "
                              << std::dec << static_cast<int32_t>(c[1]) << "/" << c[2] << ": "
                              << (i < 32 ? "data " : "control ") << (i % 32) << " is 0x" << std::hex << got
                              << ", expected 0x" << c[67 + i];
            }
        }
    }
}

// ---- hand cases --------------------------------------------------------------

// Identity rotation, no translation.
Gte identityGte() {
    Gte g;
    g.writeControl(0, 0x1000);
    g.writeControl(2, 0x1000);
    g.writeControl(4, 0x1000);
    return g;
}

TEST(GteTest, PerspectiveTransform) {
    Gte g = identityGte();
    g.writeControl(Gte::kH, 1000);
    g.writeControl(Gte::kOFX, 160 << 16);
    g.writeControl(Gte::kOFY, 120 << 16);
    g.writeData(Gte::kVXY0, (20u << 16) | 100);
    g.writeData(Gte::kVZ0, 1000);
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readData(Gte::kSZ3), 1000u);
    EXPECT_EQ(g.readData(Gte::kSXY2), ((120u + 20) << 16) | (160 + 100));
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0u);
    EXPECT_EQ(g.transformCount, 1u);

    // A 3/4 ratio narrows the x offset from OFX; y stays.
    g.ratioNum = 3;
    g.ratioDen = 4;
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readData(Gte::kSXY2), ((120u + 20) << 16) | (160 + 75));
    // A denominator of 0 never divides: the ratio is left out.
    g.ratioDen = 0;
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readData(Gte::kSXY2), ((120u + 20) << 16) | (160 + 100));

    // Division overflow: SZ3 = 0.
    g.writeData(Gte::kVZ0, 0);
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0x80020000u);
    EXPECT_EQ(g.readData(Gte::kSXY2), ((120u + 39) << 16) | (160 + 199)) << "q = 0x1FFFF";
}

TEST(GteTest, PerspectiveIr3ClampWithoutSfIsFlaggedFromTheShiftedValue) {
    Gte g = identityGte();
    g.writeControl(Gte::kH, 1);
    g.writeControl(Gte::kTR + 2, 0x9000 >> 12);  // MAC3 = 0x9000 with sf clear
    g.execute(kRtps);
    EXPECT_EQ(g.readData(Gte::kMAC3), 0x9000u);
    EXPECT_EQ(g.readData(Gte::kIR3), 0x7FFFu);
    EXPECT_EQ(g.readControl(Gte::kFLAG) & (1u << 22), 0u);
    // With sf set the same clamp is flagged.
    g.writeControl(Gte::kTR + 2, 0x9000);
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readData(Gte::kIR3), 0x7FFFu);
    EXPECT_NE(g.readControl(Gte::kFLAG) & (1u << 22), 0u);
}

// Without sf, MAC3 keeps the low 32 bits of the sum, but the depth and the
// IR3 flag come from the whole 44-bit sum shifted by 12.
TEST(GteTest, PerspectiveDepthWithoutSfTakesTheUntruncatedSum) {
    Gte g = identityGte();
    g.writeControl(Gte::kH, 1000);
    g.writeControl(Gte::kTR + 2, 0x100000 + 1000);  // sum 2^32 + 1000 * 4096
    g.execute(kRtps);
    EXPECT_EQ(g.readData(Gte::kMAC3), 1000u * 4096);
    EXPECT_EQ(g.readData(Gte::kIR3), 0x7FFFu);
    EXPECT_EQ(g.readData(Gte::kSZ3), 0xFFFFu);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0x80000000u | 1u << 22 | 1u << 18);
    // With sf set MAC3 is the sum shifted by 12 already: the same depth.
    g.execute(kRtps | kSf);
    EXPECT_EQ(g.readData(Gte::kSZ3), 0xFFFFu);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0x80000000u | 1u << 22 | 1u << 18);
}

TEST(GteTest, AverageZWithNegativeScaleClampsOtz) {
    Gte g;
    g.writeControl(Gte::kZSF3, static_cast<uint32_t>(-0x155));
    g.writeData(Gte::kSZ1, 100);
    g.writeData(Gte::kSZ2, 200);
    g.writeData(Gte::kSZ3, 300);
    g.execute(kAvsz3);
    EXPECT_EQ(g.readData(Gte::kOTZ), 0u);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0x80040000u);
    EXPECT_EQ(g.readData(Gte::kMAC0), static_cast<uint32_t>(-0x155 * 600));
}

TEST(GteTest, UnknownCommandChangesOnlyFlag) {
    Gte g = identityGte();
    g.writeData(Gte::kIR1, 77);
    g.writeControl(Gte::kFLAG, 0xFFFFFFFF);
    Gte before = g;
    g.execute(kCop2 | kSf | 0x15);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0u);
    before.control[Gte::kFLAG] = 0;
    EXPECT_EQ(0, std::memcmp(g.data, before.data, sizeof g.data));
    EXPECT_EQ(0, std::memcmp(g.control, before.control, sizeof g.control));
}

TEST(GteTest, MvmvaWithFarColourKeepsOnlyTheLastTwoColumns) {
    Gte g;
    // RT rows (0x7FFF, 2, 3), (0, 0x1000, 0), (0, 0, 0x1000); V0 = (0x7FFF, 4, 5).
    g.writeControl(0, 0x00027FFF);
    g.writeControl(1, 0x00000003);
    g.writeControl(2, 0x00001000);
    g.writeControl(4, 0x1000);
    g.writeControl(Gte::kFC, 0x1000);
    g.writeData(Gte::kVXY0, (4u << 16) | 0x7FFF);
    g.writeData(Gte::kVZ0, 5);
    g.execute(kCop2 | kSf | 0x12 | (2u << 13));  // RT * V0 + FC
    EXPECT_EQ(g.readData(Gte::kMAC1), (2u * 4 + 3 * 5) >> 12);
    EXPECT_EQ(g.readData(Gte::kIR1), 0u);
    EXPECT_EQ(g.readData(Gte::kMAC2), 4u);
    EXPECT_EQ(g.readData(Gte::kMAC3), 5u);
    EXPECT_EQ(g.readControl(Gte::kFLAG), 0x81000000u) << "the lost first column clamped IR1";
}

// ---- widescreen link ---------------------------------------------------------

TEST(GteTest, ProjectedVerticesStampTheWidescreenGrid) {
    WidescreenState ws(3, 4);
    Gte g = identityGte();
    g.widescreen = &ws;
    g.writeControl(Gte::kH, 1000);
    g.writeData(Gte::kVXY0, (static_cast<uint32_t>(-20) << 16) | 100);
    g.writeData(Gte::kVZ0, 1000);
    ws.frameStamp = 7;
    g.execute(kRtps | kSf);
    EXPECT_EQ(ws.stamps[(static_cast<uint32_t>(-20) & 0x7FF) * 2048 + 100], 7);
    EXPECT_EQ(ws.last3dStamp, 7);
    EXPECT_EQ(ws.active3d, 1);
}

TEST(WidescreenStateTest, StampAgeAndWrap) {
    WidescreenState ws(36, 0);
    EXPECT_EQ(ws.den, 1);
    EXPECT_EQ(ws.frameStamp, 1);
    ASSERT_EQ(ws.stamps.size(), 2048u * 2048u);
    const uint32_t vertex = (5u << 16) | 10;
    EXPECT_FALSE(ws.is3dVertex(vertex)) << "never stamped";
    ws.stampVertex(10, 5);
    for (int age = 0; age <= 3; ++age) {
        EXPECT_EQ(ws.is3dVertex(vertex), age <= 2) << "age " << age;
        ws.advanceFrame();
    }
    // Sign bits above the 11-bit coordinates are ignored by the lookup.
    ws.stampVertex(-1, -1);
    EXPECT_TRUE(ws.is3dVertex(0xF7FF07FF));

    ws.frameStamp = 0xFFFF;
    ws.stampVertex(10, 5);
    ws.advanceFrame();
    EXPECT_EQ(ws.frameStamp, 1);
    EXPECT_EQ(ws.active3d, 0);
    EXPECT_FALSE(ws.is3dVertex(vertex));
    EXPECT_EQ(ws.stamps[5 * 2048 + 10], 0);
}

}  // namespace
}  // namespace zevrik
