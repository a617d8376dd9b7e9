#pragma once
// VAG sound files held in memory (a 48-byte header, then 16-byte PlayStation
// ADPCM blocks) to mono 16-bit PCM, with the loop points the block flags
// mark. Separate from the SPU's own block decoder: shifts of 13 to 15 apply
// as they are, the history is kept unrounded, and the end flag ends the
// decode.

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

struct VagSound {
    uint32_t sampleRate = 0;
    uint32_t channels = 1;
    std::string name;
    bool loop = false;
    uint32_t loopStart = 0;  // in samples
    uint32_t loopEnd = 0;
    std::vector<int16_t> samples;
    bool ok = false;
};

class VagDecoder {
public:
    static constexpr uint64_t kHeaderSize = 48;
    static constexpr uint64_t kBlockSize = 16;
    static constexpr uint32_t kSamplesPerBlock = 28;
    static constexpr uint32_t kDefaultSampleRate = 44100;

    // Fails (ok false, logged on "VagDecoder") only on a short header or a
    // wrong magic; the data size is limited to the bytes present.
    static VagSound decode(const uint8_t* data, uint64_t size);
};

}  // namespace zevrik
