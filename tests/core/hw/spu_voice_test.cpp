/*
 * Checks the voice path of the SPU: the interpolation table and ADPCM block decoding are compared
 * with the Python reference model, and envelopes, playback and key masks are driven through Spu's
 * own methods. The playback tests fill sound RAM with blocks whose nibbles are all one value, so
 * each block's samples show which block is playing. Most cases set voice fields directly, then
 * call decodeBlock, stepEnvelope or mixSample and inspect the fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/hw/spu.h"
#include "core/hw/spu_test_support.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

using test::adpcmBlock;
using test::loadSoundRam;

TEST(SpuVoiceTest, InterpolationTableMatchesReference) {
    const auto& table = interpolationTable();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 5461);  // x = 1: 32768 / 6
    const std::vector<int> expected = test::runSpuReference({"table"});
    // The reference model gives 512 entries, and the table must match each one.
    ASSERT_EQ(expected.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(table[i], expected[i]) << "entry " << i;
}

TEST(SpuVoiceTest, DecodeBlocksMatchReference) {
    // Pseudo-random blocks with every header form: shifts above 12 and filters
    // above 4 are replaced, history runs on from block to block.
    std::vector<uint8_t> blocks;
    uint32_t seed = 12345;
    // The headers include shift nibbles above 12 and filter values above 4.
    const uint8_t headers[] = {0x00, 0x0C, 0x0D, 0x5C, 0x1F, 0x23, 0x34, 0x41, 0x7E, 0xFF, 0x48, 0x3A, 0x21, 0x16};
    for (uint8_t header : headers) {
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1103515245u + 12345u;
            blocks.push_back(static_cast<uint8_t>(seed >> 16));
        }
        // The first two bytes of each random block become the header and a zero flag byte.
        blocks[blocks.size() - 16] = header;
        blocks[blocks.size() - 15] = 0;
    }
    test::TempDir dir;
    test::writeFile(dir / "blocks.bin", blocks);
    const std::vector<int> expected = test::runSpuReference({"decode", (dir / "blocks.bin").string()});
    ASSERT_EQ(expected.size(), 28 * std::size(headers));

    Spu spu;
    loadSoundRam(spu, 0x1000, blocks);
    SpuVoice& voice = spu.voices[0];
    for (size_t b = 0; b < std::size(headers); ++b) {
        // One block per call. The ADPCM history stays in the voice from the previous block.
        voice.currentAddress = 0x1000 + 16 * static_cast<uint32_t>(b);
        spu.decodeBlock(voice);
        EXPECT_EQ(voice.sampleIndex, 0);
        // Decoding restarts the voice at the block's first sample and marks a block as decoded.
        EXPECT_EQ(voice.blockDecoded, 1);
        for (int k = 0; k < 28; ++k) EXPECT_EQ(voice.decoded[k], expected[28 * b + k]) << "block " << b << " sample " << k;
    }
}

TEST(SpuVoiceTest, DecodeNibbleExtremes) {
    Spu spu;
    SpuVoice& voice = spu.voices[0];
    loadSoundRam(spu, 0x20, adpcmBlock(0x00, 0, 0x8));
    loadSoundRam(spu, 0x30, adpcmBlock(0x00, 0, 0x7));
    voice.currentAddress = 0x2F;  // masked down to the block
    spu.decodeBlock(voice);
    EXPECT_EQ(voice.currentAddress, 0x20u);
    // Nibble 8 is -8 as a signed nibble, and -8 << 12 = -32768 with shift 0 and filter 0.
    EXPECT_EQ(voice.decoded[0], -32768);
    voice.adpcmHistory[0] = voice.adpcmHistory[1] = 0;
    voice.currentAddress = 0x30;
    spu.decodeBlock(voice);
    // Nibble 7 gives 7 << 12 = 28672.
    EXPECT_EQ(voice.decoded[27], 28672);
}

TEST(SpuVoiceTest, LoopStartFlagSetsRepeatAddress) {
    Spu spu;
    loadSoundRam(spu, 0x100, adpcmBlock(0x00, 0x04, 0));
    SpuVoice& voice = spu.voices[3];
    voice.currentAddress = 0x100;
    spu.decodeBlock(voice);
    // A block flagged 0x04 makes its own address the repeat address.
    EXPECT_EQ(voice.repeatAddress, 0x100u);
}

struct EnvelopeCase {
    const char* name;
    // 1 attack, 2 decay, 3 sustain, 4 release, with 0 once a release has finished (kOff).
    uint8_t phase;
    uint16_t adsr1, adsr2;
    uint16_t startLevel;
    int calls;           // calls until the phase changes (or that are run)
    uint8_t endPhase;
    uint16_t endLevel;
};

TEST(SpuVoiceTest, EnvelopeStepCounts) {
    const EnvelopeCase cases[] = {
        {"linear attack, shift 0", 1, 0x0000, 0, 0, 3, 2, 0x7FFF},
        {"linear attack, shift 11, step 4", 1, 0x2F00, 0, 0, 8192, 2, 0x7FFF},
        {"linear attack, shift 13 waits 4", 1, 0x3400, 0, 0, 18724, 2, 0x7FFF},
        {"exponential attack slows above 0x6000", 1, 0xAC00, 0, 0, 8191, 2, 0x7FFF},
        {"attack at the slowest rate stands still", 1, 0x7F00, 0, 0, 1000, 1, 0},
        {"decay shift 0 to sustain 0x800", 2, 0x0000, 0, 0x7FFF, 4, 3, 2047},
        {"decay shift 0 to sustain 0x4000", 2, 0x0007, 0, 0x7FFF, 1, 3, 16383},
        {"decay shift 12 waits 2", 2, 0x00CF, 0, 0x7FFF, 2, 3, 32759},
        {"sustain linear decrease", 3, 0, 0x4B00, 0x4000, 100, 3, 0x4000 - 800},
        {"sustain exponential increase", 3, 0, 0x8000, 0, 6, 3, 0x7FFF},
        {"sustain at the slowest rate stands still", 3, 0, 0x5FC0, 0x1234, 1000, 3, 0x1234},
        {"linear release, shift 0", 4, 0, 0x0000, 0x7FFF, 2, 0, 0},
        {"linear release, shift 12 waits 2", 4, 0, 0x000C, 0x7FFF, 8192, 0, 0},
        {"exponential release halves", 4, 0, 0x0020, 0x7FFF, 15, 0, 0},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Spu spu;
        SpuVoice& voice = spu.voices[0];
        voice.envelopePhase = c.phase;
        voice.adsr1 = c.adsr1;
        voice.adsr2 = c.adsr2;
        voice.envelopeLevel = c.startLevel;
        // Runs all but the last call and checks the phase has not moved, so the count is exact and
        // not merely an upper bound.
        for (int i = 0; i < c.calls - 1; ++i) spu.stepEnvelope(voice);
        EXPECT_EQ(voice.envelopePhase, c.phase) << "phase changed early";
        spu.stepEnvelope(voice);
        EXPECT_EQ(voice.envelopePhase, c.endPhase);
        EXPECT_EQ(voice.envelopeLevel, c.endLevel);
    }
}

TEST(SpuVoiceTest, ExponentialReleaseFirstStepAndAttackIntermediate) {
    Spu spu;
    SpuVoice& voice = spu.voices[0];
    voice.envelopePhase = SpuVoice::kRelease;
    voice.adsr2 = 0x0020;
    voice.envelopeLevel = 0x7FFF;
    spu.stepEnvelope(voice);
    // The first exponential release step from 0x7FFF already lands at 16383.
    EXPECT_EQ(voice.envelopeLevel, 16383);

    voice = SpuVoice{};
    voice.envelopePhase = SpuVoice::kAttack;
    spu.stepEnvelope(voice);
    // With adsr1 0, each attack step adds 7 << 11 = 14336. The third step passes 0x7FFF and is
    // clamped, which gives the "3 calls" of the first envelope case.
    EXPECT_EQ(voice.envelopeLevel, 7 << 11);
    spu.stepEnvelope(voice);
    EXPECT_EQ(voice.envelopeLevel, 14 << 11);
}

// Three blocks whose samples tell them apart: block k holds (k + 1) << 12.
void loadThreeBlocks(Spu& spu, uint32_t address, uint8_t flags0, uint8_t flags1, uint8_t flags2) {
    loadSoundRam(spu, address, adpcmBlock(0x00, flags0, 1));
    loadSoundRam(spu, address + 16, adpcmBlock(0x00, flags1, 2));
    loadSoundRam(spu, address + 32, adpcmBlock(0x00, flags2, 3));
}

TEST(SpuVoiceTest, OneShotSampleStopsAfterItsLastBlock) {
    Spu spu;
    loadThreeBlocks(spu, 0x1000, 0x00, 0x00, 0x01);
    spu.writeRegister(0x1F801C36, 0x1000 / 8);  // voice 3 start
    // Key on voice 3.
    spu.writeRegister(0x1F801D88, 1 << 3);
    SpuVoice& voice = spu.voices[3];
    // At the reset pitch 0x1000, each mix uses one source sample, so 84 mixes use up all three
    // 28-sample blocks.
    for (int i = 0; i < 84; ++i) spu.mixSample();
    EXPECT_TRUE(voice.playing());
    EXPECT_EQ(voice.taps[3], 3 << 12);
    EXPECT_EQ(spu.endx, 0u);
    spu.mixSample();
    // The 85th mix finds the end flag on the last block: the voice stops, its level drops to 0 and
    // ENDX gets bit 3.
    EXPECT_FALSE(voice.playing());
    EXPECT_EQ(voice.envelopeLevel, 0);
    EXPECT_EQ(spu.endx, 1u << 3);
    EXPECT_EQ(spu.readRegister(0x1F801D9C), 1 << 3);
}

TEST(SpuVoiceTest, LoopedSampleRepeatsFromItsLoopStart) {
    Spu spu;
    loadThreeBlocks(spu, 0x2000, 0x00, 0x04, 0x03);
    spu.writeRegister(0x1F801C06 + 0x10 * 17, 0x2000 / 8);  // voice 17
    // Bit 1 of the upper key-on register is voice 17.
    spu.writeRegister(0x1F801D8A, 1 << 1);
    SpuVoice& voice = spu.voices[17];
    std::vector<int> blocksSeen;
    for (int i = 0; i < 28 * 9; ++i) {
        spu.mixSample();
        // One check per block: all nibbles are equal, so the tap holds (k + 1) << 12.
        if (i % 28 == 0) blocksSeen.push_back(voice.taps[3] >> 12);
        if (i == 28 * 3 - 1) {
            EXPECT_EQ(spu.endx, 0u) << "end flag seen before the last block was used up";
        }
        if (i == 28 * 3) {
            EXPECT_EQ(spu.endx, 1u << 17);
            // Clears ENDX to prove that a later pass sets it again.
            spu.endx = 0;
        }
    }
    // Block 1 carries the loop flag, so after block 3 playback returns to block 2 (at 0x2010) each
    // time.
    EXPECT_EQ(blocksSeen, (std::vector<int>{1, 2, 3, 2, 3, 2, 3, 2, 3}));
    EXPECT_TRUE(voice.playing());
    EXPECT_EQ(voice.repeatAddress, 0x2010u);
    EXPECT_EQ(spu.endx, 1u << 17) << "set again on each pass";
}

TEST(SpuVoiceTest, KeyOnAndKeyOffMasks) {
    Spu spu;
    spu.endx = 0xFFFFFF;
    spu.keyOff(1 << 5);
    EXPECT_EQ(spu.voices[5].envelopePhase, SpuVoice::kOff) << "key off of an idle voice";
    // Bits above the 24 voices are ignored. Keying a voice on clears only its own ENDX bit.
    spu.keyOn(0xFF000000u | (1 << 5));
    EXPECT_EQ(spu.endx, 0xFFFFFFu & ~(1u << 5));
    for (int n = 0; n < kSpuVoiceCount; ++n) EXPECT_EQ(spu.voices[n].playing(), n == 5) << n;

    SpuVoice& voice = spu.voices[5];
    for (int i = 0; i < 10; ++i) spu.mixSample();
    const uint16_t level = voice.envelopeLevel;
    // Key off also ignores the high bits and goes straight to release.
    spu.keyOff(0xFF000000u | (1 << 5));
    EXPECT_EQ(voice.envelopePhase, SpuVoice::kRelease);
    EXPECT_EQ(voice.envelopeLevel, level) << "release starts at the current level";

    spu.writeRegister(0x1F801D88, 1 << 5);  // restart
    EXPECT_EQ(voice.envelopePhase, SpuVoice::kAttack);
    EXPECT_EQ(voice.envelopeLevel, 0);
    EXPECT_EQ(voice.sampleIndex, 28);
    EXPECT_EQ(voice.blockDecoded, 0);
}

TEST(SpuVoiceTest, PitchStepsSourceSamples) {
    struct Case { uint16_t pitch; int afterOne, afterTwo; uint32_t counter; };
    const Case cases[] = {
        {0x1000, 1, 2, 0},
        {0x0800, 0, 1, 0},
        {0x3FFF, 3, 7, 0xFFE},
        {0x4000, 3, 7, 0xFFE},  // capped just under four samples
        {0xFFFF, 3, 7, 0xFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Spu spu;
        loadThreeBlocks(spu, 0, 0, 0, 0);
        spu.writeRegister(0x1F801C04, c.pitch);
        spu.keyOn(1);
        SpuVoice& voice = spu.voices[0];
        spu.mixSample();
        // After one mix the voice may not have decoded a block yet. Then sampleIndex still holds
        // 28, and the check counts it as 0.
        EXPECT_EQ(voice.blockDecoded ? voice.sampleIndex : 0, c.afterOne);
        spu.mixSample();
        EXPECT_EQ(voice.sampleIndex, c.afterTwo);
        EXPECT_EQ(voice.pitchCounter, c.counter);
    }
}

}  // namespace
}  // namespace zevrik
