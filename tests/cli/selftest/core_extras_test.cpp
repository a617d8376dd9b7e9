// The core members that only this program compiles in: direct SPU access,
// the direct kernel call, the executable probe and the SYSTEM.CNF parser.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/selftest/executable_probe.h"
#include "cli/selftest/memory_manager.h"
#include "cli/selftest/system_cnf.h"
#include "core/bios/hle_bios.h"
#include "core/hw/cpu.h"
#include "core/hw/spu.h"
#include "core/util/byte_order.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

TEST(SystemCnfText, BootLineTable) {
    struct Case {
        const char* text;
        const char* boot;
    };
    // The cases show the parser's rules. A line must begin with BOOT in capitals after optional
    // spaces, and a longer key such as BOOT2 also matches. The value after '=' loses everything
    // through its first ':' and any leading backslashes or slash, then is cut at ';' with spaces
    // before it kept, so "A:B:C;1" gives "B:C". Lines without '=' are passed over, and lower-case
    // boot or a BOOT not at the start of a line gives an empty result.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_094.27;1\r\n", "SLUS_094.27"},
        {"BOOT=cdrom:SLUS_094.27", "SLUS_094.27"},
        {"BOOT = /PSX.EXE", "PSX.EXE"},
        {"   BOOT2 = X", "X"},
        {"boot = x", ""},
        {"TCB = 4\nEVENT = 10\nBOOT = cdrom:\\\\MAIN.EXE;1\nSTACK = 801FFF00\n", "MAIN.EXE"},
        {"BOO\nBOOT\nBOOT = A:B:C;1", "B:C"},
        {"BOOT = cdrom:\\NAME ;1", "NAME "},
        {"X=1 BOOT", ""},
        {"", ""},
    };
    // Streaming the input text names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(parseSystemCnfText(c.text), c.boot) << c.text;
}

// The header is read from fixed offsets: 16 entry point, 20 global pointer, 24 load address, 28
// size. The single segment starts at file offset 2048, right after the header, with flags 7, which
// is read, write and execute in the 4/2/1 encoding used further down.
TEST(ExecutableProbe, PsxExeHeaders) {
    // The buffer is only the 2048-byte header, so the probe reports the declared 0x80000-byte
    // segment without its payload being present.
    std::vector<uint8_t> exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    writeLe32(&exe[16], 0x80010000);
    writeLe32(&exe[20], 0x80080000);
    writeLe32(&exe[24], 0x80012000);
    writeLe32(&exe[28], 0x80000);
    ExecutableInfo info = probeExecutable(exe.data(), exe.size());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.format, "PS-X EXE");
    EXPECT_EQ(info.entryPoint, 0x80010000u);
    EXPECT_EQ(info.globalPointer, 0x80080000u);
    ASSERT_EQ(info.segments.size(), 1u);
    EXPECT_EQ(info.segments[0].virtualAddress, 0x80012000u);
    EXPECT_EQ(info.segments[0].fileOffset, 2048u);
    EXPECT_EQ(info.segments[0].fileSize, 0x80000u);
    EXPECT_EQ(info.segments[0].flags, 7u);
    // 2047 bytes is one short of the header and is refused; so are 63 bytes and a null pointer
    // with a nonzero size.
    EXPECT_FALSE(probeExecutable(exe.data(), 2047).valid);
    EXPECT_FALSE(probeExecutable(exe.data(), 63).valid);
    EXPECT_FALSE(probeExecutable(nullptr, 4096).valid);
}

// A 32-bit ELF header with `count` program headers of `entrySize` at `table`.
std::vector<uint8_t> elfHeader(size_t size, uint32_t table, uint16_t entrySize, uint16_t count) {
    // Offsets follow the ELF32 layout: 24 entry point, 28 program header table offset, 42 entry
    // size, 44 entry count.
    std::vector<uint8_t> elf(size, 0);
    // Only the magic is set; the class and byte-order bytes stay zero and the probe still accepts
    // the header.
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    writeLe32(&elf[24], 0x80020000);
    writeLe32(&elf[28], table);
    writeLe16(&elf[42], entrySize);
    writeLe16(&elf[44], count);
    return elf;
}

TEST(ExecutableProbe, ElfTablesAreWalkedInsideTheBuffer) {
    // The table at offset 0 overlaps the header. The entry there starts with the magic and the
    // next with zeros, so neither has type 1, and the other three lie past the 64-byte end.
    auto bare = elfHeader(64, 0, 32, 5);
    ExecutableInfo info = probeExecutable(bare.data(), bare.size());
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.format, "ELF");
    EXPECT_EQ(info.entryPoint, 0x80020000u);
    EXPECT_TRUE(info.segments.empty());

    // The third entry would pass the end: only the first two are read, and
    // only the loadable one among them counts.
    auto cut = elfHeader(64 + 2 * 32 + 16, 64, 32, 3);
    // Type 1 marks a loadable entry; the word at offset 8 inside an entry is its virtual address.
    writeLe32(&cut[64], 1);
    writeLe32(&cut[64 + 8], 0x1234);
    // Type 6 in the second entry is not loadable, and the third entry at 128 has only 16 of its 32
    // bytes.
    writeLe32(&cut[96], 6);
    info = probeExecutable(cut.data(), cut.size());
    ASSERT_EQ(info.segments.size(), 1u);
    EXPECT_EQ(info.segments[0].virtualAddress, 0x1234u);

    // Offsets near 2^32 never wrap back into the buffer.
    for (uint32_t table : {0xFFFFFFF0u, 0xFFFFFFFFu, 0x80000000u}) {
        // The start plus the entry size must be checked without 32-bit wraparound; 0xFFFFFFF0 +
        // 0xFFFF needs 33 bits. No entry may be read for any of these starts.
        auto hostile = elfHeader(4096, table, 0xFFFF, 0xFFFF);
        EXPECT_TRUE(probeExecutable(hostile.data(), hostile.size()).segments.empty()) << table;
    }
    // Entries of 31 bytes are shorter than an ELF32 program header, so even a type 1 entry yields
    // no segment.
    auto small = elfHeader(4096, 64, 31, 3);
    writeLe32(&small[64], 1);
    EXPECT_TRUE(probeExecutable(small.data(), small.size()).segments.empty());
}

// Builds a real MIPS executable and checks the probe against readelf's program header listing; the
// test is skipped when the cross compiler is missing.
TEST(ExecutableProbe, ElfFromTheCrossToolchainMatchesReadelf) {
    test::TempDir dir;
    test::writeFile(dir / "prog.c",
                    std::string("int counter = 5;\nchar buffer[300];\nvoid _start(void) { for (;;) buffer[counter]++; }\n"));
    const std::string elf = (dir / "prog.elf").string();
    // Freestanding, static, non-PIC R3000 code with text at 0x80010000 and _start as entry; stderr
    // joins stdout so the build output comes back as one stream.
    const int built = test::runCommand(
        "mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -mno-abicalls -fno-pic -G0 -msoft-float -O2 -ffreestanding "
        "-nostdlib -static -no-pie -Wl,-Ttext=0x80010000 -Wl,-e,_start -o " +
        test::quoted(elf) + " " + test::quoted((dir / "prog.c").string()) + " 2>&1");
    if (built != 0) GTEST_SKIP() << "mipsel cross compiler not available";
    std::string listing;
    ASSERT_EQ(test::runCommand("readelf -lW " + test::quoted(elf), &listing), 0);

    const auto bytes = test::readFile(elf);
    const ExecutableInfo info = probeExecutable(bytes.data(), bytes.size());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.format, "ELF");

    // "Entry point 0x...", then "LOAD off vaddr paddr filesz memsz flags align".
    std::istringstream lines(listing);
    std::string line;
    std::vector<ExecutableSegment> loads;
    uint32_t entry = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Entry") {
            std::string point, value;
            words >> point >> value;
            // The words are "Entry", "point", then the hex value; stoul with base 16 accepts its
            // 0x prefix.
            entry = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        }
        // LOAD columns are offset, virtual address, physical address, file size, memory size,
        // flags, alignment.
        if (first != "LOAD") continue;
        std::string off, vaddr, paddr, filesz, memsz, flags;
        words >> off >> vaddr >> paddr >> filesz >> memsz;
        std::string rest, flagText;
        // Flags may be split by spaces, as in "R E", so words are joined until the alignment, the
        // next token beginning with 0x.
        while (words >> rest) {
            if (rest.rfind("0x", 0) == 0) break;
            flagText += rest;
        }
        // R, W and E map to 4, 2 and 1, the ELF p_flags bits.
        uint32_t f = 0;
        if (flagText.find('R') != std::string::npos) f |= 4;
        if (flagText.find('W') != std::string::npos) f |= 2;
        if (flagText.find('E') != std::string::npos) f |= 1;
        // This is positional initialisation, so the values must follow ExecutableSegment's field
        // order, which here puts memory size before file size.
        loads.push_back({static_cast<uint32_t>(std::stoul(vaddr, nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(off, nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(memsz, nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(filesz, nullptr, 16)), f});
    }
    EXPECT_EQ(info.entryPoint, entry);
    ASSERT_FALSE(loads.empty());
    // The probe must keep readelf's LOAD entries in both count and order.
    ASSERT_EQ(info.segments.size(), loads.size());
    for (size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.segments[i].virtualAddress, loads[i].virtualAddress);
        EXPECT_EQ(info.segments[i].fileOffset, loads[i].fileOffset);
        EXPECT_EQ(info.segments[i].memorySize, loads[i].memorySize);
        EXPECT_EQ(info.segments[i].fileSize, loads[i].fileSize);
        EXPECT_EQ(info.segments[i].flags, loads[i].flags);
    }
}

TEST(SpuDirect, SettersActLikeRegisterWrites) {
    Spu spu;
    EXPECT_EQ(spu.spuKeyOnStatus(), 0u);
    // Main volume 0x3FFF becomes 0x7FFE in currentMainVolume, twice the value, and 0x100 becomes
    // 0x200. For 0x8000 the left current volume keeps its earlier 0x7FFE, while the raw register
    // still stores 0x8000.
    spu.setSpuVolume(0x3FFF, 0x3FFF);
    EXPECT_EQ(spu.currentMainVolume[0], 0x7FFE);
    EXPECT_EQ(spu.currentMainVolume[1], 0x7FFE);
    spu.setSpuVolume(0x8000, 0x100);
    EXPECT_EQ(spu.currentMainVolume[0], 0x7FFE);
    EXPECT_EQ(spu.currentMainVolume[1], 0x200);
    EXPECT_EQ(spu.registers[Spu::kMainVolumeLeft], 0x8000);

    // The same values through the register interface give the same voice.
    Spu viaRegisters;
    // Voice registers sit 0x10 apart from 0x1F801C00: left volume, right volume, pitch, then start
    // address in 8-byte units, so 0x1005 >> 3 gives 0x200.
    viaRegisters.writeRegister(0x1F801C00 + 0x10 * 3, 0x1234);
    viaRegisters.writeRegister(0x1F801C02 + 0x10 * 3, 0x8123);
    viaRegisters.writeRegister(0x1F801C04 + 0x10 * 3, 0x0800);
    viaRegisters.writeRegister(0x1F801C06 + 0x10 * 3, 0x1005 >> 3);
    spu.setSpuVoiceVolume(3, 0x1234, 0x8123);
    spu.setSpuVoicePitch(3, 0x0800);
    spu.setSpuVoiceStartAddress(3, 0x1005);
    EXPECT_EQ(std::memcmp(&spu.voices[3], &viaRegisters.voices[3], sizeof(SpuVoice)), 0);
    // The setter drops the low three bits the same way, so 0x1005 gives 0x1000.
    EXPECT_EQ(spu.voices[3].startAddress, 0x1000u);

    // Voice 23 is the last one; indices 24 and 99 must be ignored without touching it.
    const SpuVoice before = spu.voices[23];
    spu.setSpuVoiceVolume(24, 1, 1);
    spu.setSpuVoicePitch(24, 1);
    spu.setSpuVoiceStartAddress(99, 8);
    EXPECT_EQ(std::memcmp(&spu.voices[23], &before, sizeof(SpuVoice)), 0);

    spu.keyOn(1);
    EXPECT_EQ(spu.spuKeyOnStatus(), 1u);
    // Bit 30 lies beyond the 24 voices and is dropped, while bit 0 from the earlier keyOn stays
    // set.
    spu.keyOn(1u << 23 | 1u << 30);
    EXPECT_EQ(spu.spuKeyOnStatus(), 1u | 1u << 23);
}

TEST(SpuDirect, UploadClipsAndRendererCountsFrames) {
    Spu spu;
    const std::vector<uint8_t> data(16, 0x5A);
    // Sound RAM ends at 0x7FFFF: of 16 bytes written at 0x7FFF8 only eight land, and nothing wraps
    // to address 0.
    spu.uploadSoundRam(0x7FFF8, data.data(), data.size());
    EXPECT_EQ(spu.soundRam[0x7FFF8], 0x5A);
    EXPECT_EQ(spu.soundRam[0x7FFFF], 0x5A);
    EXPECT_EQ(spu.soundRam[0], 0);  // no wrap
    // The start itself is reduced into range, so 0x80010 lands at 0x10, and only the four
    // requested bytes are written.
    spu.uploadSoundRam(0x80010, data.data(), 4);
    EXPECT_EQ(spu.soundRam[0x10], 0x5A);
    EXPECT_EQ(spu.soundRam[0x14], 0);
    spu.uploadSoundRam(0x20, nullptr, 4);
    EXPECT_EQ(spu.soundRam[0x20], 0);

    std::vector<int16_t> out = {1, 2, 3};
    // Rendering zero frames still replaces the vector's old contents, leaving it empty.
    spu.renderSpuFrames(out, 0);
    EXPECT_TRUE(out.empty());

    // The renderer and mixSample advance the voices the same way.
    Spu a, b;
    // One 16-byte ADPCM block, with header bytes 0x02 and 0x00 and sample bytes 0x77, is repeated
    // 64 times from 0x1000.
    std::vector<uint8_t> block(16, 0x77);
    block[0] = 0x02;
    block[1] = 0x00;
    for (Spu* s : {&a, &b}) {
        for (uint32_t at = 0x1000; at < 0x1400; at += 16) s->uploadSoundRam(at, block.data(), block.size());
        s->setSpuVoiceStartAddress(0, 0x1000);
        s->setSpuVoicePitch(0, 0x1000);
        s->writeRegister(0x1F801C08, 0x00FF);  // fast attack
        s->keyOn(1);
    }
    // 128 frames give 256 values, left and right interleaved.
    a.renderSpuFrames(out, 128);
    ASSERT_EQ(out.size(), 256u);
    bool sound = false;
    for (int i = 0; i < 128; ++i) {
        const StereoSample s = b.mixSample();
        EXPECT_EQ(out[2 * i], s.left);
        EXPECT_EQ(out[2 * i + 1], s.right);
        sound = sound || s.left != 0;
    }
    EXPECT_TRUE(sound);
    // Rendering returns samples only through the vector and leaves the SPU's own output buffer
    // empty.
    EXPECT_TRUE(a.output.empty());
}

TEST(HleBiosCall, OpenWithoutRamFailsAndReturnsToRa) {
    // The BIOS object is shared, so init() runs first; the count of 1 after one call shows it then
    // starts from zero.
    HleBios& bios = HleBios::instance();
    bios.init();
    CpuContext cpu;
    MemoryManager memory;
    memory.initialize(1048576);
    // Register 9 selects function 0 of the table reached at 0xA0, and register 31 holds the return
    // address.
    cpu.setReg(9, 0);
    cpu.setReg(31, 0x80010020);
    cpu.pc = 0xA0;
    cpu.nextPc = 0xA4;
    cpu.isBranch = false;
    // The call is handled, reports failure as 0xFFFFFFFF in register 2 and jumps to the return
    // address.
    ASSERT_TRUE(bios.callBiosFunction(cpu, memory));
    EXPECT_EQ(cpu.getReg(2), 0xFFFFFFFFu);
    EXPECT_EQ(cpu.pc, 0x80010020u);
    EXPECT_EQ(bios.callCount, 1u);

    // Only the trap address is handled; anywhere else the call returns false.
    cpu.pc = 0x1234;  // not a trap address
    EXPECT_FALSE(bios.callBiosFunction(cpu, memory));
}

}  // namespace
}  // namespace zevrik
