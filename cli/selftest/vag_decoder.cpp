/*
 * Decodes a VAG sound held in memory into 16-bit samples. It checks the header size and magic,
 * then reads the big-endian sample rate and the name, which is padded with zero bytes. Each
 * 16-byte block then runs through a two-tap ADPCM filter whose history s1 and s2 carries over from
 * block to block. Loop flags only record sample positions, and the end flag stops decoding once
 * its own block is done.
 */
#include "cli/selftest/vag_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "VagDecoder";
constexpr size_t kDataSizeField = 12;
constexpr size_t kSampleRateField = 16;
constexpr size_t kNameField = 32;
constexpr size_t kNameLength = 16;
constexpr uint8_t kFlagEnd = 0x01;
constexpr uint8_t kFlagLoopStart = 0x04;
constexpr int kMaxFilter = 4;

// The PlayStation ADPCM filter pairs (60, 0), (115, -52), ... over 64.
constexpr double kFirstCoefficient[5] = {0.0, 0.9375, 1.796875, 1.53125, 1.90625};
constexpr double kSecondCoefficient[5] = {0.0, 0.0, -0.8125, -0.859375, -0.9375};

}  // namespace

VagSound VagDecoder::decode(const uint8_t* data, uint64_t size) {
    VagSound sound;
    if (data == nullptr || size < kHeaderSize) {
        logError(kChannel, "Buffer too small for VAG header (min 48 bytes)");
        return sound;
    }
    if (std::memcmp(data, "VAGp", 4) != 0) {
        logError(kChannel, "Magic mismatch, expected 'VAGp'");
        return sound;
    }
    const uint32_t rate = readBe32(data + kSampleRateField);
    sound.sampleRate = rate == 0 ? kDefaultSampleRate : rate;
    const uint8_t* name = data + kNameField;
    // The name runs up to the first zero byte in its 16-byte field, or fills all 16 bytes when
    // there is none.
    sound.name.assign(name, std::find(name, name + kNameLength, uint8_t{0}));

    // The header's data size is capped at the bytes actually present and truncated to whole
    // blocks. For example, 88 bytes with a size field of 100 gives min(40, 100) / 16 = 2 blocks,
    // and the last 8 bytes are ignored.
    const uint64_t blocks = std::min<uint64_t>(size - kHeaderSize, readBe32(data + kDataSizeField)) / kBlockSize;
    sound.samples.reserve(static_cast<size_t>(blocks * kSamplesPerBlock));
    double s1 = 0.0;
    double s2 = 0.0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + kHeaderSize + b * kBlockSize;
        const int shift = block[0] & 15;
        // The filter index comes from bits 4-6, so values 5 to 7 are clamped to 4 and the 5-entry
        // coefficient tables are never overrun.
        const int filter = std::min((block[0] >> 4) & 7, kMaxFilter);
        const uint8_t flags = block[1];
        // This is the count of samples already produced, so loopStart is this block's first sample
        // and loopEnd is one past its last. The third block, for instance, gives 56 and 84.
        const auto decoded = static_cast<uint32_t>(sound.samples.size());
        if (flags & kFlagLoopStart) {
            sound.loop = true;
            sound.loopStart = decoded;
        }
        if (flags & kFlagEnd) sound.loopEnd = decoded + kSamplesPerBlock;
        for (uint32_t i = 0; i < kSamplesPerBlock; ++i) {
            const uint8_t byte = block[2 + i / 2];
            // Each byte holds two samples, low nibble first.
            const int32_t nibble = (i & 1) ? byte >> 4 : byte & 15;
            // The 4-bit value is sign-extended, so nibble 15 becomes -1.
            const int32_t t = nibble >= 8 ? nibble - 16 : nibble;
            // The value is placed in the top bits of a 16-bit sample, then shifted back
            // arithmetically. Nibble -1 with shift 0 gives -4096, and with shift 12 it gives -1.
            // The left shift is done on the unsigned value so that negative numbers are never
            // shifted as signed.
            const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(t) << 12) >> shift;
            const double v = kFirstCoefficient[filter] * s1 + scaled + kSecondCoefficient[filter] * s2;
            // Only the stored sample is clamped. The history on the next lines keeps the unclamped
            // v.
            const double clamped = std::clamp(v, -32768.0, 32767.0);
            sound.samples.push_back(static_cast<int16_t>(clamped));
            s2 = s1;
            s1 = v;
        }
        if (flags & kFlagEnd) break;
    }
    logInfo(kChannel, "Decoded VAG sound '" + sound.name + "': " + std::to_string(sound.samples.size()) +
                          " samples at " + std::to_string(sound.sampleRate) + " Hz");
    // The result succeeds even when no blocks were decoded.
    sound.ok = true;
    return sound;
}

}  // namespace zevrik
