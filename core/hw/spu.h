#pragma once
// The sound processor: 512 KiB of sound RAM with 4-bit ADPCM sample data, 24
// voices with pitch, 4-tap interpolation and ADSR envelopes, a reverb unit
// working in the same RAM, CD audio input and a 44100 Hz stereo output.
//
// The Engine owns one Spu, forwards the guest's accesses to
// 0x1F801C00..0x1F801DFF, feeds DMA channel 4 through dmaRead/dmaWrite, pushes
// resampled XA audio with pushCdAudio and advances it in CPU cycles with tick.
// The Spu has no hooks and never calls out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/hw/state_io.h"

namespace zevrik {

constexpr uint32_t kSoundRamSize = 0x80000;              // 512 KiB
constexpr uint32_t kSoundRamMask = kSoundRamSize - 1;    // byte addresses
constexpr uint32_t kSoundRamBlockMask = 0x7FFF0;         // 16-byte ADPCM blocks
constexpr int kSpuVoiceCount = 24;
constexpr int kAdpcmBlockSamples = 28;
constexpr uint32_t kSpuCyclesPerSample = 768;            // 33868800 / 44100
constexpr size_t kSpuSampleRate = 44100;
// Neither the CD input nor the untaken output holds more than one second.
constexpr size_t kSpuCdInputLimitFrames = kSpuSampleRate;
constexpr size_t kSpuOutputLimitFrames = kSpuSampleRate;

// One voice. Its 112 bytes are saved as they lie in memory, so the layout,
// including the unused gaps, is part of the save-state format.
struct SpuVoice {
    uint16_t volumeLeft = 0x3FFF;    // volume registers as written
    uint16_t volumeRight = 0x3FFF;
    int16_t currentVolumeLeft = 0x7FFE;  // volumes in use
    int16_t currentVolumeRight = 0x7FFE;
    uint16_t pitch = 0x1000;         // 0x1000 = one source sample per output sample
    uint16_t unused10 = 0;
    uint32_t startAddress = 0;       // byte addresses in sound RAM
    uint32_t currentAddress = 0;
    uint32_t repeatAddress = 0;
    uint16_t adsr1 = 0;
    uint16_t adsr2 = 0;
    uint16_t envelopeLevel = 0;      // 0..0x7FFF
    uint8_t envelopePhase = 0;       // SpuVoice::kOff .. kRelease
    uint8_t unused31 = 0;
    uint32_t envelopeCounter = 0;    // calls waited at the current rate
    int16_t adpcmHistory[2] = {0, 0};  // last decoded sample, then the one before
    int16_t decoded[kAdpcmBlockSamples] = {};
    uint8_t sampleIndex = kAdpcmBlockSamples;  // 28: block used up
    uint8_t blockDecoded = 0;        // decoded[] holds the block at currentAddress
    uint16_t unused98 = 0;
    uint32_t pitchCounter = 0;       // 12 fraction bits
    int16_t taps[4] = {0, 0, 0, 0};  // interpolator input, oldest first

    static constexpr uint8_t kOff = 0;
    static constexpr uint8_t kAttack = 1;
    static constexpr uint8_t kDecay = 2;
    static constexpr uint8_t kSustain = 3;
    static constexpr uint8_t kRelease = 4;

    bool playing() const { return envelopePhase != kOff; }
};
static_assert(sizeof(SpuVoice) == 112, "SpuVoice is a save-state record");

// A volume register sets the volume in use (twice its value) unless it asks
// for a sweep (bit 15), which keeps the old one.
constexpr uint16_t kSpuVolumeSweep = 0x8000;
inline void applySpuVolume(int16_t& inUse, uint16_t value) {
    if (!(value & kSpuVolumeSweep)) inUse = static_cast<int16_t>(static_cast<uint16_t>(value * 2));
}

struct StereoSample {
    int16_t left = 0;
    int16_t right = 0;
};

// The 512 weights of the 4-tap interpolator, built once and shared.
const std::array<int16_t, 512>& interpolationTable();

class Spu {
public:
    Spu();
    void reset();

    // Register interface (addresses 0x1F801C00..0x1F801DFF, 16-bit).
    void writeRegister(uint32_t address, uint16_t value);
    uint16_t readRegister(uint32_t address) const;

    // Voices: bit n acts on voice n; bits above 23 are ignored.
    void keyOn(uint32_t mask);
    void keyOff(uint32_t mask);
    void decodeBlock(SpuVoice& voice);
    void stepEnvelope(SpuVoice& voice);

    // Output: one stereo sample per 768 CPU cycles.
    void tick(uint32_t cycles);
    // The samples of `pending` cycles, at least one; the rest is kept.
    void mixPending(uint64_t pending);
    StereoSample mixSample();
    // Hands over every sample produced since the last call (interleaved
    // left, right); `out` is cleared and exchanged with the internal buffer.
    void takeSamples(std::vector<int16_t>& out);
    // Interleaved stereo CD audio at 44100 Hz; a batch that would leave more
    // than one second waiting is refused whole.
    void pushCdAudio(const int16_t* frames, size_t frameCount);

    // Sound RAM transfers at the transfer address (DMA channel 4).
    void dmaRead(uint8_t* destination, size_t length);
    void dmaWrite(const uint8_t* source, size_t length);

    void serialize(StateIO& io);

    // Direct access for the command-line program's self-tests; these are
    // compiled into that program only (cli/selftest/spu_direct.cpp).
    // `frames` stereo samples from mixSample, out of the cycle count.
    void renderSpuFrames(std::vector<int16_t>& out, uint64_t frames);
    // Bit v set while voice v's envelope is not off.
    uint32_t spuKeyOnStatus() const;
    void setSpuVolume(int32_t left, int32_t right);
    void setSpuVoiceVolume(uint32_t voice, int32_t left, int32_t right);
    void setSpuVoicePitch(uint32_t voice, int16_t pitch);
    // A byte address, its low three bits cleared.
    void setSpuVoiceStartAddress(uint32_t voice, uint32_t address);
    // Copies into sound RAM at address & 0x7FFFF; what passes the end is dropped.
    void uploadSoundRam(uint32_t address, const uint8_t* data, uint64_t length);

    // Control registers 0x1F801D80..0x1F801DFE, index = (address - 0x1F801D80) / 2.
    static constexpr uint32_t kMainVolumeLeft = 0x00;
    static constexpr uint32_t kMainVolumeRight = 0x01;
    static constexpr uint32_t kReverbVolumeLeft = 0x02;   // vLOUT
    static constexpr uint32_t kReverbVolumeRight = 0x03;  // vROUT
    static constexpr uint32_t kKeyOnLow = 0x04;
    static constexpr uint32_t kKeyOnHigh = 0x05;
    static constexpr uint32_t kKeyOffLow = 0x06;
    static constexpr uint32_t kKeyOffHigh = 0x07;
    static constexpr uint32_t kReverbEnableLow = 0x0C;    // EON
    static constexpr uint32_t kReverbEnableHigh = 0x0D;
    static constexpr uint32_t kEndxLow = 0x0E;
    static constexpr uint32_t kEndxHigh = 0x0F;
    static constexpr uint32_t kReverbBase = 0x11;         // mBASE
    static constexpr uint32_t kTransferAddress = 0x13;
    static constexpr uint32_t kTransferFifo = 0x14;
    static constexpr uint32_t kControl = 0x15;            // SPUCNT
    static constexpr uint32_t kStatus = 0x17;             // SPUSTAT
    static constexpr uint32_t kCdVolumeLeft = 0x18;
    static constexpr uint32_t kCdVolumeRight = 0x19;
    static constexpr uint32_t kCurrentMainVolumeLeft = 0x1C;
    static constexpr uint32_t kCurrentMainVolumeRight = 0x1D;
    static constexpr uint32_t kReverbConfig = 0x20;       // dAPF1 .. vRIN

    // SPUCNT bits.
    static constexpr uint16_t kCntEnable = 0x8000;
    static constexpr uint16_t kCntUnmute = 0x4000;
    static constexpr uint16_t kCntReverb = 0x0080;
    static constexpr uint16_t kCntCdReverb = 0x0004;
    static constexpr uint16_t kCntCdAudio = 0x0001;

    std::vector<uint8_t> soundRam;
    std::array<SpuVoice, kSpuVoiceCount> voices;
    std::array<uint16_t, 64> registers{};
    std::array<int16_t, 2> currentMainVolume{};
    uint32_t endx = 0;
    uint32_t transferAddress = 0;
    uint16_t spucnt = 0xC000;
    uint32_t reverbAddress = 0;
    uint8_t reverbPhase = 0;
    std::array<int32_t, 2> reverbOut{};
    uint32_t cycleAccumulator = 0;
    std::vector<int16_t> output;
    std::deque<int16_t> cdInput;

private:
    int32_t voiceOutput(const SpuVoice& voice, const int16_t* table) const;
    void advanceVoice(SpuVoice& voice, int index);
    void runReverb(int32_t inputLeft, int32_t inputRight);
};

}  // namespace zevrik
