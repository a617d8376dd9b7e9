/*
 * Checks the SPU from the register side through to the mixed output. Each test builds a fresh Spu
 * and drives it through writeRegister, the DMA calls, pushCdAudio, tick and mixSample, then reads
 * registers or public fields back. The output tests show 768 cycles per stereo sample, so one
 * frame of kFrameCycles makes 735 samples (1470 int16 values). Both the untaken output and the CD
 * input queue are capped. The mix test records every write, CD push and run as text through
 * Scenario, replays it in the Python reference model, and compares the results sample by sample.
 * The save-state tests round-trip serialize and feed it truncated or corrupted images.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/hw/spu.h"
#include "core/hw/spu_test_support.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

using test::adpcmBlock;
using test::loadSoundRam;

constexpr uint32_t kSpuBase = 0x1F801C00;
// 564480 / 768 = 735 stereo samples per frame, as OneFrameGivesSevenHundredThirtyFiveSamples
// checks.
constexpr uint32_t kFrameCycles = 564480;

// Maps a register offset in the 0x1Dxx range onto the full address, for example control(0x1DAA) =
// 0x1F801DAA.
uint32_t control(uint32_t address) { return 0x1F801D80 + address - 0x1D80; }

TEST(SpuRegistersTest, ResetValues) {
    Spu spu;
    EXPECT_EQ(spu.soundRam.size(), kSoundRamSize);
    EXPECT_EQ(spu.readRegister(control(0x1DAA)), 0xC000);
    EXPECT_EQ(spu.readRegister(control(0x1DAE)), 0);
    // The main volume registers reset to 0x3FFF, and the volume in use (0x1DB8/0x1DBA) reads as
    // twice that, 0x7FFE.
    EXPECT_EQ(spu.readRegister(control(0x1D80)), 0x3FFF);
    EXPECT_EQ(spu.readRegister(control(0x1D82)), 0x3FFF);
    EXPECT_EQ(spu.readRegister(control(0x1DB8)), 0x7FFE);
    EXPECT_EQ(spu.readRegister(control(0x1DBA)), 0x7FFE);
    EXPECT_EQ(spu.readRegister(kSpuBase + 0x10 * 23 + 4), 0x1000);  // pitch
    // Voice volumes also reset to 0x3FFF, so the volume in use is 0x7FFE here as well.
    EXPECT_EQ(spu.voices[23].currentVolumeRight, 0x7FFE);
    // 28 is one past the last of a block's 28 decoded samples, the same value keyOn sets.
    EXPECT_EQ(spu.voices[23].sampleIndex, 28);
}

TEST(SpuRegistersTest, ReadBack) {
    struct Case { uint32_t address; uint16_t written, readBack; };
    const Case cases[] = {
        {kSpuBase + 0x00, 0x1234, 0x1234},        // voice 0 volume left
        {kSpuBase + 0x12, 0x9234, 0x9234},        // voice 1 volume right (sweep)
        {kSpuBase + 0x24, 0x3FFF, 0x3FFF},        // voice 2 pitch
        {kSpuBase + 0x36, 0xFFFF, 0xFFFF},        // voice 3 start address
        {kSpuBase + 0x48, 0xBEEF, 0xBEEF},        // voice 4 ADSR 1
        {kSpuBase + 0x5A, 0x5A5A, 0x5A5A},        // voice 5 ADSR 2
        {kSpuBase + 0x6C, 0xFFFF, 0x7FFF},        // voice 6 envelope level
        {kSpuBase + 0x17E, 0x0123, 0x0123},       // voice 23 repeat address
        {control(0x1D84), 0x8001, 0x8001},        // vLOUT
        {control(0x1D98), 0xFFFF, 0xFFFF},        // EON
        {control(0x1DA2), 0x7000, 0x7000},        // mBASE
        {control(0x1DA4), 0x4321, 0x4321},        // IRQ address, stored only
        {control(0x1DAA), 0x00C1, 0x00C1},        // SPUCNT
        {control(0x1DB0), 0x7FFF, 0x7FFF},        // CD volume
        {control(0x1DFE), 0xABCD, 0xABCD},        // vRIN
        {control(0x1D9C), 0xFFFF, 0x0000},        // ENDX is read-only
    };
    for (const Case& c : cases) {
        // The trace prints the address in decimal, so a failure names its case.
        SCOPED_TRACE(std::to_string(c.address));
        // A fresh Spu for each case, so no write leaks into the next case.
        Spu spu;
        spu.writeRegister(c.address, c.written);
        EXPECT_EQ(spu.readRegister(c.address), c.readBack);
        // Setting bit 0 must still select the same 16-bit register.
        EXPECT_EQ(spu.readRegister(c.address | 1), c.readBack) << "odd address reads the halfword";
    }
}

TEST(SpuRegistersTest, VolumeInUseFollowsUnlessSweeping) {
    Spu spu;
    spu.writeRegister(kSpuBase + 0x10 * 9, 0x1234);
    // A non-sweep volume write is doubled into the volume in use: 0x1234 * 2 = 0x2468.
    EXPECT_EQ(spu.voices[9].currentVolumeLeft, 0x2468);
    spu.writeRegister(kSpuBase + 0x10 * 9, 0x9234);
    // Bit 15 set marks a sweep, so the volume in use keeps its old value while the register stores
    // the raw write.
    EXPECT_EQ(spu.voices[9].currentVolumeLeft, 0x2468);
    EXPECT_EQ(spu.voices[9].volumeLeft, 0x9234);
    spu.writeRegister(control(0x1D82), 0x4000);
    // 0x4000 doubled gives 0x8000.
    EXPECT_EQ(spu.readRegister(control(0x1DBA)), 0x8000);
    spu.writeRegister(control(0x1D80), 0xC000);
    // 0xC000 has bit 15 set, so the main volume in use stays at its reset 0x7FFE.
    EXPECT_EQ(spu.readRegister(control(0x1DB8)), 0x7FFE);
}

TEST(SpuRegistersTest, StatusMirrorsControl) {
    struct Case { uint16_t spucnt, status; };
    // The low six bits of SPUCNT show up in the status register. Bit 5 without bit 4 adds 0x180
    // (0x20 gives 0x1A0). Bits 4 and 5 together add 0x280 (0x30 gives 0x2B0, 0xFFFF gives 0x2BF).
    // Bits above 5 add nothing by themselves.
    for (const Case c : {Case{0x0020, 0x01A0}, Case{0x0030, 0x02B0}, Case{0xC001, 0x0001},
                         Case{0x0010, 0x0010}, Case{0xFFFF, 0x02BF}}) {
        Spu spu;
        spu.writeRegister(control(0x1DAA), c.spucnt);
        EXPECT_EQ(spu.readRegister(control(0x1DAE)), c.status) << c.spucnt;
    }
}

TEST(SpuRegistersTest, TransferFifoWritesSoundRam) {
    Spu spu;
    // The transfer address register counts in 8-byte units: 0x0010 means byte 0x80.
    spu.writeRegister(control(0x1DA6), 0x0010);
    // Each halfword is stored low byte first, so the four writes lay down bytes 1 to 8.
    for (uint16_t v : {0x0201, 0x0403, 0x0605, 0x0807}) spu.writeRegister(control(0x1DA8), v);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(spu.soundRam[0x80 + i], i + 1);
    // Eight bytes written move the address one unit, from 0x10 to 0x11.
    EXPECT_EQ(spu.readRegister(control(0x1DA6)), 0x0011);

    spu.writeRegister(control(0x1DA6), 0xFFFF);  // last 8 bytes: the FIFO wraps
    // 0xFFFF is byte 0x7FFF8. Ten bytes fill 0x7FFF8 to 0x7FFFF, then bytes 0 and 1, so the
    // address ends at 2. The fourth halfword's high byte 0xAA lands at 0x7FFFF and the fifth
    // halfword's low byte 0xBB at 0.
    for (int i = 0; i < 5; ++i) spu.writeRegister(control(0x1DA8), 0xAABB);
    EXPECT_EQ(spu.soundRam[0x7FFFF], 0xAA);
    EXPECT_EQ(spu.soundRam[0], 0xBB);
    EXPECT_EQ(spu.transferAddress, 2u);
}

TEST(SpuTransferTest, DmaRoundTripWrapsAtTheEnd) {
    Spu spu;
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    spu.writeRegister(control(0x1DA6), 0xFFFC);  // 0x7FFE0: 32 bytes before the end
    // 64 bytes from 0x7FFE0: 32 bytes reach the end of sound RAM, and the other 32 continue from
    // byte 0, ending at 0x20.
    spu.dmaWrite(data.data(), data.size());
    EXPECT_EQ(spu.transferAddress, 0x20u);
    EXPECT_EQ(spu.soundRam[0x7FFE0], data[0]);
    EXPECT_EQ(spu.soundRam[0x0], data[32]);

    std::vector<uint8_t> back(64);
    spu.writeRegister(control(0x1DA6), 0xFFFC);
    // Reading takes the same wrapping path, so the 64 bytes come back in order.
    spu.dmaRead(back.data(), back.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(spu.transferAddress, 0x20u);

    spu.dmaRead(nullptr, 16);
    spu.dmaWrite(nullptr, 16);
    EXPECT_EQ(spu.transferAddress, 0x20u) << "a null buffer moves nothing";

    spu.transferAddress = 0xFFFFFFFE;  // from a save state
    // An out-of-range address is brought into sound RAM: the first byte lands at 0x7FFFE and the
    // four bytes end at address 2.
    spu.dmaWrite(data.data(), 4);
    EXPECT_EQ(spu.soundRam[0x7FFFE], data[0]);
    EXPECT_EQ(spu.soundRam[1], data[3]);
    EXPECT_EQ(spu.transferAddress, 2u);
}

TEST(SpuOutputTest, OneFrameGivesSevenHundredThirtyFiveSamples) {
    Spu spu;
    // 563712 cycles make 734 samples and leave 767 cycles pending. One more cycle completes the
    // 735th sample with nothing left over.
    spu.tick(kFrameCycles - 1);
    EXPECT_EQ(spu.output.size(), 1468u);
    spu.tick(1);
    EXPECT_EQ(spu.output.size(), 1470u);
    EXPECT_EQ(spu.cycleAccumulator, 0u);

    std::vector<int16_t> taken{1, 2, 3};
    // takeSamples replaces the contents of its argument: the three old values are gone, and the
    // output queue is emptied.
    spu.takeSamples(taken);
    EXPECT_EQ(taken.size(), 1470u);
    EXPECT_TRUE(spu.output.empty());
    // Three whole samples (six values), with 5 cycles kept for the next tick.
    spu.tick(768 * 3 + 5);
    EXPECT_EQ(spu.output.size(), 6u);
    EXPECT_EQ(spu.cycleAccumulator, 5u);
}

TEST(SpuOutputTest, UntakenOutputKeepsOnlyOneSecond) {
    Spu spu;
    const std::vector<int16_t> cd(2 * 1000, 1234);
    spu.writeRegister(control(0x1DB0), 0x7FFF);
    spu.writeRegister(control(0x1DB2), 0x7FFF);
    spu.writeRegister(control(0x1DAA), 0xC001);
    // 150 frames would make 110250 samples. Only 2 * kSpuOutputLimitFrames values are kept.
    for (int frame = 0; frame < 150; ++frame) spu.tick(kFrameCycles);  // 2.5 s, nobody takes
    EXPECT_EQ(spu.output.size(), 2 * kSpuOutputLimitFrames);

    // The machine keeps running meanwhile: CD audio pushed now is still drained.
    spu.pushCdAudio(cd.data(), 1000);
    // 1000 samples take the 1000 queued CD frames, one frame per sample, so the queue empties
    // while the output stays capped.
    spu.tick(768 * 1000);
    EXPECT_TRUE(spu.cdInput.empty());

    std::vector<int16_t> taken;
    spu.takeSamples(taken);
    EXPECT_EQ(taken.size(), 2 * kSpuOutputLimitFrames);
    spu.tick(kFrameCycles);
    // Once taken, the output fills normally again.
    EXPECT_EQ(spu.output.size(), 1470u);
}

TEST(SpuCdInputTest, BatchesBeyondOneSecondAreRefusedWhole) {
    std::vector<int16_t> frames(2 * 44101, 7);
    Spu spu;
    // 44101 frames exceed the limit, so the whole batch is refused rather than trimmed.
    spu.pushCdAudio(frames.data(), 44101);
    EXPECT_TRUE(spu.cdInput.empty());
    spu.pushCdAudio(nullptr, 10);
    EXPECT_TRUE(spu.cdInput.empty());
    // Exactly 44100 frames (88200 values) are accepted.
    spu.pushCdAudio(frames.data(), 44100);
    EXPECT_EQ(spu.cdInput.size(), 88200u);
    // The queue is full, so even one more frame is refused.
    spu.pushCdAudio(frames.data(), 1);
    EXPECT_EQ(spu.cdInput.size(), 88200u);
    spu.mixSample();
    // mixSample took one frame (two values), which makes room for exactly one frame again.
    spu.pushCdAudio(frames.data(), 1);
    EXPECT_EQ(spu.cdInput.size(), 88200u);
}

TEST(SpuCdInputTest, HeardWhenEnabledEvenWithTheSpuMuted) {
    const int16_t frames[] = {16384, -16384, 8000, 4000};
    struct Case { uint16_t spucnt; bool heard; };
    // Bit 0 of SPUCNT decides whether CD audio is heard. 0x0001 has bit 15 clear and is still
    // heard, while 0xC000 without bit 0 is silent.
    for (const Case c : {Case{0x0001, true}, Case{0xC000, false}, Case{0xC001, true}}) {
        SCOPED_TRACE(c.spucnt);
        Spu spu;
        spu.writeRegister(control(0x1DB0), 0x4000);  // half volume left
        spu.writeRegister(control(0x1DB2), 0x7FFF);
        spu.writeRegister(control(0x1DAA), c.spucnt);
        spu.pushCdAudio(frames, 2);
        const StereoSample s = spu.mixSample();
        EXPECT_EQ(spu.cdInput.size(), 2u) << "taken from the queue either way";
        // (16384 * 0x4000 >> 15) = 8192, then the main volume 0x7FFE.
        EXPECT_EQ(s.left, c.heard ? (8192 * 0x7FFE) >> 15 : 0);
        // The right channel scales -16384 by 0x7FFF, then by the main volume 0x7FFE, each with a
        // shift of 15.
        EXPECT_EQ(s.right, c.heard ? ((-16384 * 0x7FFF >> 15) * 0x7FFE) >> 15 : 0);
    }
}

// --- the mix against the reference model -----------------------------------

struct Scenario {
    // One line per action, in the order the actions happened. The reference model replays this
    // text.
    std::ostringstream text;
    Spu& spu;
    // Left and right values of every mixed sample, interleaved, to match the reference model's
    // output order.
    std::vector<int16_t> produced;

    explicit Scenario(Spu& s) : spu(s) {}
    void write(uint32_t address, uint16_t value) {
        spu.writeRegister(address, value);
        // Addresses and values are written in hex. std::dec restores decimal for the lines that
        // follow.
        text << "w " << std::hex << address << ' ' << value << std::dec << '\n';
    }
    void cd(const std::vector<int16_t>& frames) {
        // frames holds interleaved left/right values, so the frame count is half its size.
        spu.pushCdAudio(frames.data(), frames.size() / 2);
        text << "cd";
        for (int16_t v : frames) text << ' ' << v;
        text << '\n';
    }
    void run(int samples) {
        for (int i = 0; i < samples; ++i) {
            const StereoSample s = spu.mixSample();
            produced.push_back(s.left);
            produced.push_back(s.right);
        }
        text << "run " << samples << '\n';
    }
    void voice(int n, uint32_t start, uint16_t pitch, uint16_t adsr1, uint16_t adsr2, uint16_t left,
               uint16_t right) {
        // Each voice has 16 bytes of registers. The start address is stored in 8-byte units.
        const uint32_t v = kSpuBase + 0x10 * n;
        write(v + 0, left);
        write(v + 2, right);
        write(v + 4, pitch);
        write(v + 6, static_cast<uint16_t>(start / 8));
        write(v + 8, adsr1);
        write(v + 0xA, adsr2);
    }
};

// Sound RAM with pseudo-random ADPCM samples: a one-shot sample at 0x1000 (6
// blocks), a looped one at 0x2000 (8 blocks, loop start at its third block).
std::vector<uint8_t> sampleRam() {
    std::vector<uint8_t> ram(kSoundRamSize, 0);
    uint32_t seed = 99;
    // The same LCG seed gives the same RAM on every run, so the reference model sees identical
    // input.
    auto fill = [&](uint32_t address, int blocks, int loopStart, uint8_t lastFlags) {
        for (int b = 0; b < blocks; ++b) {
            uint8_t* block = &ram[address + 16 * b];
            for (int i = 0; i < 16; ++i) {
                seed = seed * 1664525u + 1013904223u;
                block[i] = static_cast<uint8_t>(seed >> 24);
            }
            // Bits 4 to 6 of the header stay random. The low nibble becomes 2 + (n % 12), a value
            // from 2 to 13.
            block[0] = static_cast<uint8_t>((block[0] & 0x70) | (2 + (block[0] & 0x0F) % 12));
            // Flag 0x04 marks the loop-start block. The last block gets lastFlags ORed on top.
            block[1] = b == loopStart ? 0x04 : 0x00;
            if (b == blocks - 1) block[1] |= lastFlags;
        }
    };
    fill(0x1000, 6, -1, 0x01);
    fill(0x2000, 8, 2, 0x03);
    // A third sample: three blocks at 0x3000, looping back to its own first block. Voice 7 plays
    // it.
    fill(0x3000, 3, 0, 0x03);
    return ram;
}

TEST(SpuMixTest, MixAndReverbMatchReference) {
    Spu spu;
    const std::vector<uint8_t> ram = sampleRam();
    loadSoundRam(spu, 0, ram);
    Scenario s(spu);

    // Reverb preset: work area from 0x30000, the configuration at 0x1DC0..0x1DFE.
    const uint16_t preset[32] = {
        0x0020, 0x0018, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
        0x0904, 0x076B, 0x08F0, 0x0760, 0x08E4, 0x0750, 0x08FA, 0x0762, 0x08C0, 0x0740,
        0x08B8, 0x0738, 0x08A0, 0x0720, 0x08B0, 0x0730, 0x0500, 0x0400, 0x0300, 0x0200,
        0x7FF0, 0x6000};
    // mBASE is in 8-byte units: 0x30000 / 8 = 0x6000.
    s.write(control(0x1DA2), 0x30000 / 8);
    for (int i = 0; i < 32; ++i) s.write(control(0x1DC0 + 2 * i), preset[i]);
    s.write(control(0x1D84), 0x5000);
    s.write(control(0x1D86), 0xB000);
    s.write(control(0x1DB0), 0x7000);
    s.write(control(0x1DB2), 0x3000);
    s.write(control(0x1D80), 0x3800);
    s.write(control(0x1D82), 0x2F00);
    s.write(control(0x1DAA), 0xC085);

    s.voice(0, 0x1000, 0x1000, 0x000F, 0x0000, 0x3FFF, 0x2000);  // fast ADSR, one-shot
    s.voice(1, 0x2000, 0x0D3C, 0x8A1C, 0x4BC5, 0x3000, 0x7000);  // exponential attack, loop
    s.voice(2, 0x2000, 0x3FFF, 0x00F4, 0x9FA6, 0x1000, 0x1000);  // fastest pitch
    s.voice(3, 0x2000, 0x0123, 0x1850, 0xC00B, 0x6000, 0x0800);  // slow pitch
    s.voice(7, 0x3000, 0x5000, 0x3F2A, 0x5F2D, 0x7FFF, 0x7FFF);  // pitch capped
    s.voice(20, 0x1000, 0x1800, 0x0000, 0x0000, 0x4000, 0x4000);
    s.write(control(0x1D98), 0x008A);  // reverb from voices 1, 3, 7
    s.write(control(0x1D9A), 0x0010);  // and 20
    std::vector<int16_t> cd;
    for (int i = 0; i < 1200; ++i) cd.push_back(static_cast<int16_t>((i * 977) % 30000 - 15000));
    s.cd(cd);
    // Keys on voices 0 to 3 and 7, and voice 20 through bit 4 of the upper half.
    s.write(control(0x1D88), 0x008F);
    s.write(control(0x1D8A), 0x0010);
    s.run(900);
    // 0x0082 is bits 1 and 7, so voices 1 and 7 go into release.
    s.write(control(0x1D8C), 0x0082);  // release two voices
    // kSpuBase + 0x70 is voice 7's left volume.
    s.write(kSpuBase + 0x70, 0x9000);  // a sweep write keeps the volume in use
    s.run(700);
    s.write(control(0x1D88), 0x0001);  // restart the one-shot
    s.write(control(0x1DAA), 0x8085);  // muted: dry and reverb output silent
    s.run(300);
    s.write(control(0x1DAA), 0xC005);  // reverb writes off, CD into reverb
    s.run(300);
    s.write(control(0x1DAA), 0xC081);  // CD audio kept out of the reverb
    s.cd(cd);
    s.run(400);

    test::TempDir dir;
    test::writeFile(dir / "ram.bin", ram);
    test::writeFile(dir / "scenario.txt", s.text.str());
    const std::vector<int> expected =
        test::runSpuReference({"mix", (dir / "ram.bin").string(), (dir / "scenario.txt").string()});
    // The reference model returns nothing when it fails. This size check then stops the test
    // before the comparison.
    ASSERT_EQ(expected.size(), s.produced.size());
    int mismatches = 0;
    // Only the first ten mismatches are reported, so a broken mix doesn't flood the log.
    for (size_t i = 0; i < expected.size() && mismatches < 10; ++i) {
        if (expected[i] != s.produced[i]) {
            ++mismatches;
            // Values alternate left/right: i / 2 is the sample number and odd i is the right
            // channel.
            ADD_FAILURE() << "sample " << i / 2 << (i % 2 ? " right" : " left") << ": " << s.produced[i]
                          << " != " << expected[i];
        }
    }
    // The scenario is worth its name: voices, reverb and silence all show.
    int nonZero = 0;
    for (int16_t v : s.produced) nonZero += v != 0;
    EXPECT_GT(nonZero, 2000);
    // Bit 0 shows that voice 0's one-shot sample reached its end block.
    EXPECT_NE(spu.endx & 1, 0u);
}

TEST(SpuMixTest, SmallestReverbAreaCyclesThroughEightBytes) {
    Spu spu;
    spu.writeRegister(control(0x1DA2), 0xFFFF);
    // 0xFFFF * 8 = 0x7FFF8, leaving only eight bytes of reverb area before the end of sound RAM.
    EXPECT_EQ(spu.reverbAddress, 0x7FFF8u);
    spu.writeRegister(control(0x1DAA), 0xC080);
    for (int i = 0; i < 32; ++i) spu.writeRegister(control(0x1DC0 + 2 * i), 0x7FFF);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 12; ++i) {
        // The reverb address is recorded only on phase 0, once every two samples.
        if (spu.reverbPhase == 0) seen.push_back(spu.reverbAddress);
        spu.mixSample();
    }
    // The address steps by 2 and wraps back to the area's base at 0x7FFF8, not to 0.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x7FFF8, 0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA}));
}

// --- save states -----------------------------------------------------------

std::vector<uint8_t> saveSpu(Spu& spu) {
    std::vector<uint8_t> out;
    StateIO io = StateIO::forSave(out);
    spu.serialize(io);
    return out;
}

TEST(SpuStateTest, RoundTripReproducesPlaybackAndCdQueue) {
    Spu spu;
    loadSoundRam(spu, 0, sampleRam());
    // Voice 0 starts at 0x2000, the looped sample.
    spu.writeRegister(kSpuBase + 0x06, 0x2000 / 8);
    spu.writeRegister(control(0x1DA2), 0x7000);
    spu.writeRegister(control(0x1D98), 1);
    spu.writeRegister(control(0x1DC4), 0x4000);
    spu.writeRegister(control(0x1DAA), 0xC085);
    spu.keyOn(1);
    const std::vector<int16_t> cd(2 * 500, -300);
    spu.pushCdAudio(cd.data(), 500);
    // 101 samples are mixed with 17 cycles pending. Each mixed sample took one of the 500 CD
    // frames, leaving 399.
    spu.tick(768 * 101 + 17);

    const std::vector<uint8_t> image = saveSpu(spu);
    // The tag and the length come first, then sound RAM, then 2688 bytes of voice records and the
    // other fields. The CD queue comes last: 399 frames of two int16 values of two bytes each.
    EXPECT_EQ(image.size(), 4 + 8 + kSoundRamSize + 2688 + 128 + 4 + 4 + 4 + 2 + 4 + 1 + 8 + 4 + 8 + 2 * 399 * 2);
    Spu loaded;
    // Three pending samples that the load must discard.
    loaded.tick(768 * 3);  // untaken samples are dropped by the load
    StateIO io = StateIO::forLoad(image.data(), image.size());
    loaded.serialize(io);
    EXPECT_TRUE(io.ok);
    EXPECT_EQ(io.remaining(), 0u);
    EXPECT_TRUE(loaded.output.empty());
    EXPECT_EQ(loaded.cdInput, spu.cdInput);
    // Saving the loaded Spu gives the same bytes, so every saved field was restored.
    EXPECT_EQ(saveSpu(loaded), image);

    std::vector<int16_t> a, b;
    // This first take empties spu's output from before the save. The next take then replaces a
    // with only the 500 new samples, the same span that loaded produces.
    spu.takeSamples(a);
    spu.tick(768 * 500);
    loaded.tick(768 * 500);
    spu.takeSamples(a);
    loaded.takeSamples(b);
    EXPECT_EQ(a, b);
}

TEST(SpuStateTest, DamagedStatesAreRefused) {
    Spu spu;
    std::vector<uint8_t> image = saveSpu(spu);

    // A sound RAM of the wrong length.
    std::vector<uint8_t> shortRam(4 + 8 + 16 + 4000, 0);
    // A valid tag followed by an 8-byte length of 16.
    std::memcpy(shortRam.data(), "SPU ", 4);
    shortRam[4] = 16;  // a 16-byte sound RAM, then plenty of bytes
    Spu target;
    StateIO io = StateIO::forLoad(shortRam.data(), shortRam.size());
    target.serialize(io);
    EXPECT_FALSE(io.ok);
    // A refused load leaves sound RAM at its full size.
    EXPECT_EQ(target.soundRam.size(), kSoundRamSize);

    // Cut anywhere: never ok, never a crash.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, image.size() / 2, image.size() - 1}) {
        Spu partial;
        StateIO cutIo = StateIO::forLoad(image.data(), cut);
        partial.serialize(cutIo);
        EXPECT_FALSE(cutIo.ok) << cut;
        EXPECT_EQ(partial.soundRam.size(), kSoundRamSize);
    }

    // Voice records full of garbage still play safely.
    const size_t voicesAt = 4 + 8 + kSoundRamSize;
    // The 24 voice records of 112 bytes each are overwritten with 0xFF.
    std::memset(image.data() + voicesAt, 0xFF, 2688);
    for (int n = 0; n < kSpuVoiceCount; ++n) {
        // Only the 4 bytes at offset 100 of each record, the pitch counter, are zeroed again.
        std::memset(image.data() + voicesAt + 112 * n + 100, 0, 4);  // pitch counter
    }
    Spu garbage;
    StateIO garbageIo = StateIO::forLoad(image.data(), image.size());
    garbage.serialize(garbageIo);
    EXPECT_TRUE(garbageIo.ok);
    garbage.tick(768 * 100);
    // 100 samples still give 200 values, so mixing from the garbage voice state completes.
    EXPECT_EQ(garbage.output.size(), 200u);
}

}  // namespace
}  // namespace zevrik
