// Guest programs built with the project's toolchain, run on the CPU alone over
// plain RAM; their results are checked against values computed in python.
#include <gtest/gtest.h>

#include <sstream>

#include "support/guest_runner.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// Instruction cap passed to runUntilDone; each guest must finish within it or the test stops at
// the assertion.
constexpr uint64_t kLimit = 20'000'000;

// The hashes of cpu_alu.c, computed from the C semantics of each operation.
const char* const kAluOracle = R"PY(
M = 0xFFFFFFFF
ops = [0x00000000, 0x00000001, 0x00000002, 0x00000003, 0x0000001F, 0x00000021,
       0x00007FFF, 0x00008000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF,
       0xFFFFFFFB, 0xFFFF8000, 0x12345678, 0x87654321, 0xDEADBEEF, 0x00010001]
names = ['ADD','SUB','MULLO','MULHI','MULHIU','DIV','REM','DIVU','REMU','SHL','SHR','SAR',
         'SLT','SLTU','AND','OR','XOR','NOR','ADD64','MUL64']
h = {n: 2166136261 for n in names}
def fold(n, v): h[n] = ((h[n] ^ (v & M)) * 16777619) & M
def s(x): return x - (1 << 32) if x & 0x80000000 else x
def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q
for a in ops:
    for b in ops:
        sa, sb = s(a), s(b)
        fold('ADD', a + b); fold('SUB', a - b); fold('MULLO', a * b)
        fold('MULHI', (sa * sb) >> 32); fold('MULHIU', (a * b) >> 32)
        if b:
            q = cdiv(sa, sb)
            fold('DIV', q); fold('REM', sa - q * sb)
            fold('DIVU', a // b); fold('REMU', a % b)
        fold('SHL', a << (b & 31)); fold('SHR', a >> (b & 31)); fold('SAR', sa >> (b & 31))
        fold('SLT', int(sa < sb)); fold('SLTU', int(a < b))
        fold('AND', a & b); fold('OR', a | b); fold('XOR', a ^ b); fold('NOR', ~(a | b))
        x, y = (a << 32) | b, (b << 32) | a
        sm, p = (x + y) & ((1 << 64) - 1), (x * y) & ((1 << 64) - 1)
        fold('ADD64', sm); fold('ADD64', sm >> 32); fold('MUL64', p); fold('MUL64', p >> 32)
out = [h[n] for n in names]
src = bytes((0x11 * (i + 1) + i) & 0xFF for i in range(16))
out += [int.from_bytes(src[i:i + 4], 'little') for i in range(8)]
tgt = bytearray(range(24))
for i in range(8):
    tgt[1 + 2 * i:5 + 2 * i] = (0xA0B0C0D0 + i).to_bytes(4, 'little')
out += [int.from_bytes(tgt[4 * i:4 * i + 4], 'little') for i in range(6)]
b15 = src[15]
h16 = int.from_bytes(src[14:16], 'little')
out += [(b15 - 256 if b15 & 0x80 else b15) & M, b15, (h16 - 65536 if h16 & 0x8000 else h16) & M, h16]
print(' '.join('%08x' % v for v in out))
)PY";

// Reads whitespace-separated tokens from the oracle's output and parses each as base-16, so
// "0000abcd 00000001" gives {0xabcd, 1}; a token that is not hex makes std::stoul throw.
std::vector<uint32_t> parseHexWords(const std::string& text) {
    std::vector<uint32_t> words;
    std::istringstream in(text);
    std::string token;
    while (in >> token) words.push_back(static_cast<uint32_t>(std::stoul(token, nullptr, 16)));
    return words;
}

// In cpu_alu's result words, word 1 is the count of operations. Words 2 to 21 hold the 20
// FNV-style hashes in the oracle's names order. Words 32 to 39 are unaligned loads, 40 to 45
// unaligned store words, and 48 to 51 narrow loads.
TEST(CpuGuestTest, IntegerInstructionsMatchTheOracle) {
    test::RamMachine m;
    std::string error;
    ASSERT_TRUE(m.loadExe(test::guestProgram("cpu_alu"), &error)) << error;
    ASSERT_TRUE(m.runUntilDone(kLimit));
    constexpr uint32_t kOps = 20;
    EXPECT_EQ(m.result(1), kOps);

    std::string output;
    ASSERT_EQ(test::runPython(kAluOracle, {}, &output), 0);
    const std::vector<uint32_t> expected = parseHexWords(output);
    // 20 hashes plus 8, 6 and 4 memory words make 38 values; checking the count first keeps the
    // loops below from reading past the end of expected.
    ASSERT_EQ(expected.size(), kOps + 8 + 6 + 4);
    // e steps through expected in print order, while the result index jumps between the fixed
    // groups.
    size_t e = 0;
    for (uint32_t i = 0; i < kOps; ++i) EXPECT_EQ(m.result(2 + i), expected[e++]) << "operation " << i;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.result(32 + i), expected[e++]) << "unaligned load " << i;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.result(40 + i), expected[e++]) << "unaligned store " << i;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.result(48 + i), expected[e++]) << "narrow load " << i;
}

// The guest raises an overflowing ADD, a syscall, a break, an unaligned LW and SW, and an
// interrupt. Its handler logs each entry, and the result words give the pcs and addresses the
// guest recorded itself.
TEST(CpuGuestTest, ExceptionsReachTheGuestHandlerAndReturn) {
    test::RamMachine m;
    std::string error;
    ASSERT_TRUE(m.loadExe(test::guestProgram("cpu_exceptions"), &error)) << error;
    ASSERT_TRUE(m.runUntilDone(kLimit));
    EXPECT_EQ(m.result(1), 0u);

    const uint32_t atAdd = m.result(2), atSys = m.result(4), atBrk = m.result(5);
    const uint32_t atLw = m.result(6), lwAddress = m.result(8);
    const uint32_t atSw = m.result(10), swAddress = m.result(11);
    const uint32_t atIrq = m.result(12);
    // Each faulting instruction must not complete, so its destination or memory keeps the value
    // the guest seeded.
    EXPECT_EQ(m.result(3), 0x11111111u) << "ADD that overflowed wrote its destination";
    EXPECT_EQ(m.result(7), 0x22222222u) << "unaligned LW loaded";
    EXPECT_EQ(m.result(9), 0u) << "unaligned SW stored";
    EXPECT_EQ(m.result(13), 0x44u);
    EXPECT_EQ(m.result(15), 1u) << "delay slot of a taken branch";

    struct Entry {
        uint32_t code, epc, badVaddr;
    };
    // Entries follow the order taken: ExcCode 12 overflow, 8 syscall, 9 break, 4 and 5 address
    // errors on load and store, 0 interrupt. The interrupt's BadVaddr is still the one the store
    // fault left.
    const Entry expected[] = {
        {12, atAdd, 0}, {8, atSys, 0}, {9, atBrk, 0}, {4, atLw, lwAddress}, {5, atSw, swAddress}, {0, atIrq, swAddress},
    };
    // The log is a count word at kLog, then 16-byte records from kLog+16 holding Cause, EPC,
    // BadVaddr and Status.
    constexpr uint32_t kLog = 0x800F0100;
    ASSERT_EQ(m.word(kLog), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const uint32_t at = kLog + 16 + 16 * static_cast<uint32_t>(i);
        SCOPED_TRACE(i);
        // ExcCode sits in Cause bits 2 to 6; bit 31 (BD) clear means EPC is the faulting
        // instruction itself, not a branch before it.
        EXPECT_EQ((m.word(at) >> 2) & 31, expected[i].code);
        EXPECT_EQ(m.word(at) >> 31, 0u);
        EXPECT_EQ(m.word(at + 4), expected[i].epc);
        EXPECT_EQ(m.word(at + 8), expected[i].badVaddr);
    }
    // The interrupt was taken with IEc and mask bit 8 set: status shows the pushed stack.
    EXPECT_EQ(m.word(kLog + 16 + 16 * 5 + 12), 0x104u);
}

}  // namespace
}  // namespace zevrik
