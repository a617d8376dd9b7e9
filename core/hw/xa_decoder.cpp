#include "core/hw/xa_decoder.h"

#include <algorithm>

namespace zevrik {

namespace {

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

void decodeXaSoundGroup(XaDecoder& decoder, const uint8_t* group, const XaFormat& format,
                        std::vector<int16_t>& out) {
    const int units = format.eightBit ? 4 : 8;
    int16_t decoded[8][kSamplesPerUnit];

    for (int u = 0; u < units; ++u) {
        const uint8_t p = group[kParameterOffset + u];
        const int filter = (p >> 4) & 3;
        const int32_t k0 = kFilterK0[filter];
        const int32_t k1 = kFilterK1[filter];
        int shift = p & 0x0F;
        if (shift > 12) shift = 9;
        const int c = (format.stereo && (u & 1)) ? 1 : 0;
        // The history always holds 16-bit samples; a damaged save state must not
        // make the prediction overflow.
        int32_t last = std::clamp<int32_t>(decoder.last[c], -32768, 32767);
        int32_t beforeLast = std::clamp<int32_t>(decoder.beforeLast[c], -32768, 32767);

        const uint8_t* data = group + kSampleDataOffset;
        for (int j = 0; j < kSamplesPerUnit; ++j) {
            int32_t raw;
            if (format.eightBit) {
                raw = static_cast<int32_t>(static_cast<int8_t>(data[4 * j + u])) * 256;
            } else {
                const uint8_t byte = data[4 * j + (u >> 1)];
                const int nibble = (u & 1) ? (byte >> 4) : (byte & 0x0F);
                raw = (nibble >= 8 ? nibble - 16 : nibble) * 4096;
            }
            int32_t s = (raw >> shift) + ((k0 * last + k1 * beforeLast + 32) >> 6);
            s = std::clamp<int32_t>(s, -32768, 32767);
            beforeLast = last;
            last = s;
            decoded[u][j] = static_cast<int16_t>(s);
        }
        decoder.last[c] = last;
        decoder.beforeLast[c] = beforeLast;
    }

    if (format.stereo) {
        for (int u = 0; u < units; u += 2) {
            for (int j = 0; j < kSamplesPerUnit; ++j) {
                out.push_back(decoded[u][j]);
                out.push_back(decoded[u + 1][j]);
            }
        }
    } else {
        for (int u = 0; u < units; ++u) out.insert(out.end(), decoded[u], decoded[u] + kSamplesPerUnit);
    }
}

bool decodeXaSector(XaDecoder& decoder, const uint8_t* sector, std::vector<int16_t>& out) {
    constexpr uint8_t kAudioForm2 = kXaSubmodeAudio | kXaSubmodeForm2;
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
    if (rate == 0) return;
    channels = channels == 2 ? 2 : 1;
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* cur = samples + f * channels;
        while (resampler.phase < kXaOutputRate) {
            for (int ch = 0; ch < channels; ++ch) {
                const int64_t prev = resampler.previous[ch];
                const int64_t delta = static_cast<int64_t>(cur[ch]) - prev;
                out.push_back(static_cast<int16_t>(prev + (resampler.phase * delta) / kXaOutputRate));
            }
            resampler.phase += rate;
        }
        resampler.phase -= kXaOutputRate;
        for (int ch = 0; ch < channels; ++ch) resampler.previous[ch] = cur[ch];
    }
}

}  // namespace zevrik
