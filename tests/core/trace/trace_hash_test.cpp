// Checkpoint hashes against python's own FNV-1a over the same bytes.

#include "core/trace/trace_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/hw/cpu.h"
#include "support/test_support.h"

namespace zevrik::trace {
namespace {

// Two mebibytes; the first two cases hash buffers of this size in full, and so does the
// kernel-area check at the end.
constexpr size_t kRamSize = 2 * 1024 * 1024;

// Shared Python prelude: a 64-bit FNV-1a over any byte iterable, printed as sixteen zero-padded
// lowercase hex digits. Each script below appends its own driver to it.
const char* const kFnvPython = R"PY(
import struct, sys
def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    return '%016x' % h
)PY";

// Deterministic filler: one 32-bit linear congruential step per byte, keeping only the top eight
// bits. The same size and seed always give the same bytes, so both sides of the comparison hash
// identical data.
std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Masked RAM: python zeroes a copy, as the definition reads; the writer
// walks the masks without copying.
TEST(TraceHash, RamHashMatchesPythonOverMaskedCopies) {
    // A buffer length plus a mask list, handed unchanged both to hashRam and to the Python
    // copy-and-zero step.
    struct Case {
        size_t size;
        std::vector<RamMask> masks;
    };
    // The mask lists cover the default list, no masks, overlaps, repeats, nesting, clipping,
    // ranges wholly past the end, inverted or empty ranges, and a full cover. The last case hashes
    // an empty buffer, where every mask lies out of range.
    const std::vector<Case> cases = {
        {kRamSize, defaultRamMasks()},
        {kRamSize, {}},
        {4096, {{0x100, 0x200}, {0x180, 0x300}, {0x10, 0x20}}},  // overlapping, unsorted
        {4096, {{0x100, 0x200}, {0x100, 0x200}, {0x120, 0x140}}},  // repeated and nested
        {4096, {{0xF00, 0x100000}}},                               // end beyond the range
        {4096, {{0x1000, 0x2000}, {0x5000, 0x6000}}},              // start at or beyond the end
        {4096, {{0x300, 0x200}, {0x0, 0x0}}},                      // empty and inverted
        {4096, {{0x0, 0x1000}}},                                   // everything
        {0, {{0x0, 0x10}}},
    };
    test::TempDir dir;
    std::ostringstream expectedInput;
    std::vector<std::string> ours;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Seeding with the case index gives each buffer different content, so a hash taken over
        // the wrong buffer would not match.
        const auto bytes = patternBytes(cases[i].size, static_cast<uint32_t>(i));
        const auto file = dir / ("ram" + std::to_string(i));
        test::writeFile(file, bytes);
        // One line per case: the file path, then the start and end of every mask as decimal
        // numbers, which the Python side splits on whitespace.
        expectedInput << file.string();
        for (const RamMask& m : cases[i].masks) expectedInput << ' ' << m.start << ' ' << m.end;
        expectedInput << '\n';
        ours.push_back(hashRam(bytes.data(), bytes.size(), cases[i].masks));
    }
    const auto list = dir / "cases";
    test::writeFile(list, expectedInput.str());
    // The driver clips each end to the data length and zeroes only when start is below the clipped
    // end. Inverted, empty and fully out-of-range masks therefore leave the copy untouched, and
    // hashRam has to follow exactly that rule.
    const std::string script = std::string(kFnvPython) + R"PY(
for line in open(sys.argv[1]):
    words = line.split()
    data = bytearray(open(words[0], 'rb').read())
    nums = list(map(int, words[1:]))
    for start, end in zip(nums[0::2], nums[1::2]):
        end = min(end, len(data))
        if start < end:
            data[start:end] = bytes(end - start)
    print(fnv(data))
)PY";
    std::string output;
    // A nonzero exit from the script fails here before any per-case comparison runs, and prints
    // whatever the script wrote.
    ASSERT_EQ(test::runPython(script, {list.string()}, &output), 0) << output;
    std::istringstream expected(output);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string want;
        // Each printed hash is one whitespace-free token, so extraction with >> walks them in case
        // order.
        expected >> want;
        EXPECT_EQ(ours[i], want) << "case " << i;
    }
    // The masked kernel area makes RAM hashes blind to it, and only to it.
    auto ram = patternBytes(kRamSize, 0);
    // The default list is the single range 0x0 to 0x10000, as the writer's header test shows.
    // Flipping byte 0xFFFF, the last one inside it, must leave the hash alone, while byte 0x10000,
    // just past it, must change it.
    const std::string before = hashRam(ram.data(), ram.size(), defaultRamMasks());
    ram[0xFFFF] ^= 1;
    EXPECT_EQ(hashRam(ram.data(), ram.size(), defaultRamMasks()), before);
    ram[0x10000] ^= 1;
    EXPECT_NE(hashRam(ram.data(), ram.size(), defaultRamMasks()), before);
}

TEST(TraceHash, GprAndBytesMatchPython) {
    CpuContext cpu;
    // Register i holds 0x01010101 times i plus 0xA5000000; for example r3 is 0xA8030303. Every
    // register differs from the others.
    for (uint32_t i = 0; i < 32; ++i) cpu.regs[i] = 0x01010101u * i + 0xA5000000u;  // r0 deliberately non-zero
    cpu.hi = 0xDEADBEEF;
    cpu.lo = 0x00C0FFEE;
    cpu.pc = 0x80012345;
    test::TempDir dir;
    std::vector<uint8_t> regs;
    // Each register goes out little-endian, byte 0 first, matching the '<32I' unpack on the Python
    // side.
    for (uint32_t i = 0; i < 32; ++i)
        for (int b = 0; b < 4; ++b) regs.push_back(static_cast<uint8_t>(cpu.regs[i] >> (8 * b)));
    test::writeFile(dir / "regs", regs);
    const auto vram = patternBytes(1024 * 512 * 2, 7);
    test::writeFile(dir / "vram", vram);
    // Python zeroes r0 and hashes 34 little-endian words: the 32 registers, then hi and lo. The
    // third line hashes empty input.
    const std::string script = std::string(kFnvPython) + R"PY(
r = list(struct.unpack('<32I', open(sys.argv[1], 'rb').read()))
r[0] = 0
print(fnv(struct.pack('<34I', *(r + [0xDEADBEEF, 0x00C0FFEE]))))
print(fnv(open(sys.argv[2], 'rb').read()))
print(fnv(b''))
)PY";
    std::string output;
    ASSERT_EQ(test::runPython(script, {(dir / "regs").string(), (dir / "vram").string()}, &output), 0) << output;
    // The three hashes in the order the script prints them, each followed by the newline that
    // print adds. The empty case passes a null pointer with zero length.
    EXPECT_EQ(output, hashGpr(cpu) + "\n" + hashBytes(vram.data(), vram.size()) + "\n" + hashBytes(nullptr, 0) + "\n");

    // Moving pc on by one instruction must leave the GPR hash unchanged, because pc is not among
    // the hashed words.
    const std::string withPc = hashGpr(cpu);
    cpu.pc += 4;
    EXPECT_EQ(hashGpr(cpu), withPc);
}

TEST(TraceHash, TextKeepsLeadingZeros) {
    // Find an input whose hash starts with a zero digit; one in sixteen do.
    for (uint32_t v = 0;; ++v) {
        // Reference FNV-1a over the four bytes of v, lowest byte first.
        uint64_t hash = 0xcbf29ce484222325ull;
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
        // A top nibble of zero is exactly the case where the first hex digit is 0; all other
        // values are skipped.
        if (hash >> 60 != 0) continue;
        const std::string text = hashBytes(&v, sizeof v);
        // Sixteen characters, so no leading zero digits were dropped.
        ASSERT_EQ(text.size(), 16u);
        EXPECT_EQ(text[0], '0');
        char expected[17];
        // %016llx zero-pads to sixteen lowercase digits, the same form the Python prelude prints.
        std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(hash));
        EXPECT_EQ(text, expected);
        break;
    }
}

}  // namespace
}  // namespace zevrik::trace
