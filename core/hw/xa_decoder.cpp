/*
 * Decodes XA ADPCM sound groups into 16-bit PCM and resamples the result linearly to 44100 Hz.
 * decodeXaSector checks the submode bits, reads the format from the coding byte and hands each of
 * the 18 groups to decodeXaSoundGroup. That function runs every sound unit through decodeUnit and
 * then interleaves the units by channel. The history in XaDecoder and the phase in XaResampler are
 * updated in place, so consecutive sectors must reach the same records in order.
 */
#include "core/hw/xa_decoder.h"

#include <algorithm>

namespace zevrik {

namespace {

// Predictor weights in 1/64 units, indexed by bits 4-5 of a unit's parameter byte; filter 0 adds
// no prediction.
constexpr int32_t kFilterK0[4] = {0, 60, 115, 98};
constexpr int32_t kFilterK1[4] = {0, 0, -52, -55};
constexpr int kSamplesPerUnit = 28;
constexpr size_t kParameterOffset = 4;
constexpr size_t kSampleDataOffset = 16;

}  // namespace

XaFormat xaFormatFromCoding(uint8_t coding) {
    XaFormat format;
    format.stereo = (coding & kXaCodingStereo) ? 1 : 0;
    format.eightBit = (coding & kXaCodingEightBit) ? 1 : 0;
    format.sampleRate = (coding & kXaCodingHalfRate) ? 18900 : 37800;
    return format;
}

namespace {

// One sound unit: 28 samples through the two-tap predictor. The raw values are
// gathered first so that the loop carrying the prediction stays short.
template <bool kEightBit>
void decodeUnit(const uint8_t* data, int u, uint8_t parameter, int32_t& last, int32_t& beforeLast,
                int16_t* dst) {
    const int filter = (parameter >> 4) & 3;
    const int32_t k0 = kFilterK0[filter];
    const int32_t k1 = kFilterK1[filter];
    int shift = parameter & 0x0F;
    if (shift > 12) shift = 9;

    int32_t raw[kSamplesPerUnit];
    for (int j = 0; j < kSamplesPerUnit; ++j) {
        if constexpr (kEightBit) {
            // The signed byte is moved to the top of a 16-bit range and then scaled down by the
            // shift; e.g. byte -128 with shift 2 gives -32768 >> 2 = -8192.
            raw[j] = (static_cast<int32_t>(static_cast<int8_t>(data[4 * j + u])) * 256) >> shift;
        } else {
            // Even units take the low nibble of byte u/2 and odd units the high nibble; the nibble
            // is sign-extended from 4 bits, e.g. 0xF is -1, times 4096 is -4096, and shift 3 gives
            // -512.
            const uint8_t byte = data[4 * j + (u >> 1)];
            const int nibble = (u & 1) ? (byte >> 4) : (byte & 0x0F);
            raw[j] = ((nibble >= 8 ? nibble - 16 : nibble) * 4096) >> shift;
        }
    }
    int32_t l = last, b = beforeLast;
    for (int j = 0; j < kSamplesPerUnit; ++j) {
        // The +32 rounds the weighted sum before the divide by 64; e.g. filter 1 with last 1000
        // predicts 60032 >> 6 = 938. The clamped sample becomes the next history.
        const int32_t s = std::clamp<int32_t>(raw[j] + ((k0 * l + k1 * b + 32) >> 6), -32768, 32767);
        b = l;
        l = s;
        dst[j] = static_cast<int16_t>(s);
    }
    last = l;
    beforeLast = b;
}

}  // namespace

void decodeXaSoundGroup(XaDecoder& decoder, const uint8_t* group, const XaFormat& format,
                        std::vector<int16_t>& out) {
    const int units = format.eightBit ? 4 : 8;
    int16_t decoded[8][kSamplesPerUnit];
    const uint8_t* data = group + kSampleDataOffset;

    for (int u = 0; u < units; ++u) {
        // In stereo the even units are left and the odd units right, each with its own history; in
        // mono every unit shares channel 0.
        const int c = (format.stereo && (u & 1)) ? 1 : 0;
        // The history always holds 16-bit samples; a damaged save state must not
        // make the prediction overflow.
        int32_t last = std::clamp<int32_t>(decoder.last[c], -32768, 32767);
        int32_t beforeLast = std::clamp<int32_t>(decoder.beforeLast[c], -32768, 32767);
        const uint8_t parameter = group[kParameterOffset + u];
        if (format.eightBit)
            decodeUnit<true>(data, u, parameter, last, beforeLast, decoded[u]);
        else
            decodeUnit<false>(data, u, parameter, last, beforeLast, decoded[u]);
        decoder.last[c] = last;
        decoder.beforeLast[c] = beforeLast;
    }

    const size_t base = out.size();
    out.resize(base + static_cast<size_t>(units) * kSamplesPerUnit);
    int16_t* dst = out.data() + base;
    if (format.stereo) {
        for (int u = 0; u < units; u += 2) {
            for (int j = 0; j < kSamplesPerUnit; ++j) {
                *dst++ = decoded[u][j];
                *dst++ = decoded[u + 1][j];
            }
        }
    } else {
        for (int u = 0; u < units; ++u) dst = std::copy(decoded[u], decoded[u] + kSamplesPerUnit, dst);
    }
}

bool decodeXaSector(XaDecoder& decoder, const uint8_t* sector, std::vector<int16_t>& out) {
    constexpr uint8_t kAudioForm2 = kXaSubmodeAudio | kXaSubmodeForm2;
    // Both bits must be set; otherwise nothing is appended and the history is left as it was.
    if ((sector[kXaSubmodeOffset] & kAudioForm2) != kAudioForm2) return false;
    const XaFormat format = xaFormatFromCoding(sector[kXaCodingOffset]);
    const size_t perGroup = format.eightBit ? 4 * kSamplesPerUnit : 8 * kSamplesPerUnit;
    out.reserve(out.size() + perGroup * kXaSoundGroupsPerSector);
    for (int g = 0; g < kXaSoundGroupsPerSector; ++g)
        decodeXaSoundGroup(decoder, sector + kXaFirstGroupOffset + kXaSoundGroupSize * g, format, out);
    return true;
}

void resampleTo44100(XaResampler& resampler, const int16_t* samples, size_t frames, int channels,
                     uint32_t rate, std::vector<int16_t>& out) {
    // A rate of 0 would never advance the phase; nothing sensible can come of it.
    if (rate == 0 || frames == 0) return;
    channels = channels == 2 ? 2 : 1;
    // Each input frame gives at most ceil(44100 / rate) output frames.
    const size_t perFrame = (kXaOutputRate + rate - 1) / rate;
    const size_t base = out.size();
    out.resize(base + frames * perFrame * channels);
    int16_t* dst = out.data() + base;

    uint32_t phase = resampler.phase;
    int32_t previous[2] = {resampler.previous[0], resampler.previous[1]};
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* cur = samples + f * channels;
        // While phase is still short of cur, another output is due. At 18900 Hz from phase 0 the
        // outputs fall at 0, 18900 and 37800, and 56700 - 44100 = 12600 carries into the next
        // frame.
        while (phase < kXaOutputRate) {
            for (int ch = 0; ch < channels; ++ch) {
                const int64_t delta = static_cast<int64_t>(cur[ch]) - previous[ch];
                *dst++ = static_cast<int16_t>(previous[ch] + static_cast<int64_t>(phase) * delta / kXaOutputRate);
            }
            phase += rate;
        }
        phase -= kXaOutputRate;
        for (int ch = 0; ch < channels; ++ch) previous[ch] = cur[ch];
    }
    resampler.phase = phase;
    resampler.previous[0] = previous[0];
    resampler.previous[1] = previous[1];
    out.resize(static_cast<size_t>(dst - out.data()));
}

}  // namespace zevrik
