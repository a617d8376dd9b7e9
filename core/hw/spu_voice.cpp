// Everything that belongs to one voice: key on and off, ADPCM block decoding
// with its loop and end flags, pitch stepping through the 4-tap interpolator,
// and the ADSR envelope.

#include <algorithm>
#include <cmath>

#include "core/hw/spu.h"

namespace zevrik {

namespace {

// Prediction weights per filter, in 64ths: decodeBlock adds (k0*s1 + k1*s2 + 32) >> 6 to each raw
// sample, and filter numbers above 4 use row 4.
constexpr int32_t kAdpcmK0[5] = {0, 60, 115, 98, 122};
constexpr int32_t kAdpcmK1[5] = {0, 0, -52, -55, -60};

// Flag byte (byte 1 of a block).
constexpr uint8_t kFlagEnd = 0x01;
constexpr uint8_t kFlagRepeat = 0x02;
constexpr uint8_t kFlagLoopStart = 0x04;

constexpr int32_t kEnvelopeMax = 0x7FFF;
constexpr uint32_t kPitchOne = 0x1000;     // one source sample
// pitchCounter stays below kPitchOne between samples, so with this cap it stays under 0x4FFF and
// advanceVoice takes at most four source samples per output sample.
constexpr uint32_t kPitchLimit = 0x3FFF;   // largest step per output sample

inline int32_t clamp16(int32_t v) { return std::clamp(v, -0x8000, 0x7FFF); }

// Weights in 1/32768 units for voiceOutput: the first half is x³/6 at x = (i + 1) / 256 and the
// second a cubic in b = (i + 0.5) / 256. For example, table[255] = round(32768 / 6) = 5461.
std::array<int16_t, 512> buildInterpolationTable() {
    std::array<int16_t, 512> table{};
    for (int i = 0; i < 256; ++i) {
        const double x = (i + 1) / 256.0;
        const double b = (i + 0.5) / 256.0;
        table[i] = static_cast<int16_t>(std::round(x * x * x / 6.0 * 32768.0));
        table[256 + i] = static_cast<int16_t>(
            std::round((3 * b * b + 3 * b + 1 - 3 * b * b * b) / 6.0 * 32768.0));
    }
    return table;
}

}  // namespace

const std::array<int16_t, 512>& interpolationTable() {
    static const std::array<int16_t, 512> table = buildInterpolationTable();
    return table;
}

void Spu::keyOn(uint32_t mask) {
    for (int n = 0; n < kSpuVoiceCount; ++n) {
        if (!(mask & (1u << n))) continue;
        SpuVoice& v = voices[n];
        v.currentAddress = v.repeatAddress = v.startAddress;
        v.envelopeCounter = 0;
        v.adpcmHistory[0] = v.adpcmHistory[1] = 0;
        std::fill(std::begin(v.taps), std::end(v.taps), int16_t{0});
        v.pitchCounter = 0;
        v.envelopeLevel = 0;
        v.envelopePhase = SpuVoice::kAttack;
        // A full sampleIndex with blockDecoded clear makes advanceVoice decode the block at the
        // start address on its first source step, without first reading flags or moving to the
        // next block.
        v.sampleIndex = kAdpcmBlockSamples;
        v.blockDecoded = 0;
        endx &= ~(1u << n);
    }
}

void Spu::keyOff(uint32_t mask) {
    for (int n = 0; n < kSpuVoiceCount; ++n) {
        if ((mask & (1u << n)) && voices[n].playing()) voices[n].envelopePhase = SpuVoice::kRelease;
    }
}

void Spu::decodeBlock(SpuVoice& voice) {
    const uint32_t a = voice.currentAddress & kSoundRamBlockMask;
    const uint8_t* block = &soundRam[a];
    // Byte 0 holds the shift in its low nibble and the filter in bits 4 to 6, and a shift above 12
    // is decoded as 9. The samples follow from byte 2 onward, low nibble first.
    int shift = block[0] & 0x0F;
    if (shift > 12) shift = 9;
    int filter = (block[0] >> 4) & 0x07;
    if (filter > 4) filter = 4;
    if (block[1] & kFlagLoopStart) voice.repeatAddress = a;

    const int32_t k0 = kAdpcmK0[filter];
    const int32_t k1 = kAdpcmK1[filter];
    int32_t s1 = voice.adpcmHistory[0];
    int32_t s2 = voice.adpcmHistory[1];
    for (int k = 0; k < kAdpcmBlockSamples; ++k) {
        const uint8_t byte = block[2 + k / 2];
        const uint16_t nibble = (k & 1) ? (byte >> 4) : (byte & 0x0F);
        // The nibble is placed in the top four bits of a 16-bit value to give it a sign, then
        // shifted down: nibble 0xF with shift 12 gives 0xF000 >> 12 = -1, and nibble 0x7 with
        // shift 0 gives 28672.
        const int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12)) >> shift;
        const int32_t sample = clamp16(raw + ((k0 * s1 + k1 * s2 + 32) >> 6));
        voice.decoded[k] = static_cast<int16_t>(sample);
        s2 = s1;
        s1 = sample;
    }
    // History carries into the next block so prediction continues across blocks; keyOn zeroes it.
    voice.adpcmHistory[0] = static_cast<int16_t>(s1);
    voice.adpcmHistory[1] = static_cast<int16_t>(s2);
    voice.currentAddress = a;
    voice.sampleIndex = 0;
    voice.blockDecoded = 1;
}

void Spu::stepEnvelope(SpuVoice& voice) {
    int shift = 0;
    int stepValue = 0;
    bool exponential = false;
    bool decreasing = false;
    switch (voice.envelopePhase) {
    case SpuVoice::kAttack:
        shift = (voice.adsr1 >> 10) & 0x1F;
        stepValue = (voice.adsr1 >> 8) & 0x03;
        exponential = voice.adsr1 & 0x8000;
        break;
    case SpuVoice::kDecay:
        shift = (voice.adsr1 >> 4) & 0x0F;
        exponential = true;
        decreasing = true;
        break;
    case SpuVoice::kSustain:
        shift = (voice.adsr2 >> 8) & 0x1F;
        stepValue = (voice.adsr2 >> 6) & 0x03;
        exponential = voice.adsr2 & 0x8000;
        decreasing = voice.adsr2 & 0x4000;
        break;
    case SpuVoice::kRelease:
        shift = voice.adsr2 & 0x1F;
        exponential = voice.adsr2 & 0x0020;
        decreasing = true;
        break;
    default:
        return;
    }
    // The slowest rate of attack and sustain stands still.
    const bool rated = voice.envelopePhase == SpuVoice::kAttack || voice.envelopePhase == SpuVoice::kSustain;
    if (rated && shift == 31 && stepValue == 3) return;

    const int32_t level = voice.envelopeLevel;
    // Shifts above 11 wait 2^(shift - 11) samples between steps, and shifts below 11 multiply the
    // step by 2^(11 - shift). For example, attack shift 10 with stepValue 0 adds 14 every sample,
    // and shift 13 adds 7 every 4th sample. Exponential rises wait four times longer above 0x6000.
    uint32_t wait = 1u << std::max(0, shift - 11);
    if (exponential && !decreasing && level > 0x6000) wait <<= 2;
    if (++voice.envelopeCounter < wait) return;
    voice.envelopeCounter = 0;

    int32_t step = decreasing ? (-8 + stepValue) : (7 - stepValue);
    step *= 1 << std::max(0, 11 - shift);
    // Exponential decrease scales the step by the level: step -8 at level 0x4000 becomes (-8 *
    // 0x4000) >> 15 = -4.
    if (exponential && decreasing) step = (step * level) >> 15;
    const int32_t next = std::clamp(level + step, 0, kEnvelopeMax);
    voice.envelopeLevel = static_cast<uint16_t>(next);

    switch (voice.envelopePhase) {
    case SpuVoice::kAttack:
        if (next == kEnvelopeMax) voice.envelopePhase = SpuVoice::kDecay;
        break;
    case SpuVoice::kDecay:
        // Decay hands over to sustain at ((adsr1 & 0xF) + 1) * 0x800, so nibble 7 gives 0x4000.
        // stepEnvelope never moves a voice out of sustain.
        if (next <= ((voice.adsr1 & 0x0F) + 1) * 0x800) voice.envelopePhase = SpuVoice::kSustain;
        break;
    case SpuVoice::kRelease:
        if (next == 0) voice.envelopePhase = SpuVoice::kOff;
        break;
    default:
        break;
    }
}

// The interpolated sample at the voice's position, scaled by its envelope.
int32_t Spu::voiceOutput(const SpuVoice& voice, const int16_t* table) const {
    // Bits 4 to 11 of pitchCounter pick one of 256 fractional positions; the oldest tap takes
    // table[255 - j] and the newest tap takes table[j].
    const uint32_t j = (voice.pitchCounter >> 4) & 0xFF;
    int32_t v = ((voice.taps[0] * table[255 - j]) >> 15) + ((voice.taps[1] * table[511 - j]) >> 15) +
                ((voice.taps[2] * table[256 + j]) >> 15) + ((voice.taps[3] * table[j]) >> 15);
    v = clamp16(v);
    return (v * static_cast<int32_t>(voice.envelopeLevel)) >> 15;
}

// Envelope and pitch of one voice for one output sample; feeds the taps with
// the source samples passed, moving to the next block (or the loop) as
// blocks are used up.
void Spu::advanceVoice(SpuVoice& voice, int index) {
    // The envelope steps once per output sample whatever the pitch, and then pitchCounter decides
    // how many source samples enter the taps.
    stepEnvelope(voice);
    voice.pitchCounter += std::min<uint32_t>(voice.pitch, kPitchLimit);
    while (voice.pitchCounter >= kPitchOne) {
        voice.pitchCounter -= kPitchOne;
        if (voice.sampleIndex >= kAdpcmBlockSamples) {
            // Right after keyOn blockDecoded is clear, so the start block is decoded before any
            // flags are read.
            if (voice.blockDecoded) {
                const uint8_t flags = soundRam[(voice.currentAddress & kSoundRamBlockMask) + 1];
                if (flags & kFlagEnd) {
                    endx |= 1u << index;
                    voice.currentAddress = voice.repeatAddress;
                    // An end flag without repeat stops the voice and zeroes its level. The decoded
                    // block is then filled with zeros so the taps drain to silence.
                    if (!(flags & kFlagRepeat)) {
                        voice.envelopePhase = SpuVoice::kOff;
                        voice.envelopeLevel = 0;
                    }
                } else {
                    voice.currentAddress = (voice.currentAddress + 16) & kSoundRamMask;
                }
            }
            if (voice.playing()) {
                decodeBlock(voice);
            } else {
                std::fill(std::begin(voice.decoded), std::end(voice.decoded), int16_t{0});
                voice.sampleIndex = 0;
            }
        }
        voice.taps[0] = voice.taps[1];
        voice.taps[1] = voice.taps[2];
        voice.taps[2] = voice.taps[3];
        voice.taps[3] = voice.decoded[voice.sampleIndex];
        ++voice.sampleIndex;
    }
}

}  // namespace zevrik
