#pragma once
// CD-XA ADPCM audio: decoding the sound groups of Mode 2 Form 2 audio sectors
// into signed 16-bit samples at 37800 or 18900 Hz, and the linear resampler
// that brings them to the SPU's 44100 Hz. Free functions over two small state
// records, so the prediction history and the resampling phase carry over from
// one sector to the next.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevrik {

// Prediction history. Saved as its 16 raw bytes; mono uses channel 0 only.
struct XaDecoder {
    int32_t last[2] = {0, 0};        // last sample of channel 0, channel 1
    int32_t beforeLast[2] = {0, 0};  // sample before the last, channel 0, channel 1
};

// Resampler position. Saved as its 12 raw bytes.
struct XaResampler {
    int32_t previous[2] = {0, 0};  // last input frame, left then right
    uint32_t phase = 0;            // position after `previous`, in 1/44100 of an input frame
};

struct XaFormat {
    uint8_t stereo = 0;
    uint8_t eightBit = 0;
    uint32_t sampleRate = 37800;
};

static_assert(sizeof(XaDecoder) == 16 && sizeof(XaResampler) == 12, "raw save-state records");

// Raw sector layout of an XA audio sector.
constexpr size_t kXaSubmodeOffset = 18;
constexpr size_t kXaCodingOffset = 19;
constexpr size_t kXaFirstGroupOffset = 24;
constexpr size_t kXaSoundGroupSize = 128;
constexpr int kXaSoundGroupsPerSector = 18;
constexpr uint8_t kXaSubmodeAudio = 0x04;
constexpr uint8_t kXaSubmodeForm2 = 0x20;
constexpr uint8_t kXaCodingStereo = 0x01;
constexpr uint8_t kXaCodingHalfRate = 0x04;
constexpr uint8_t kXaCodingEightBit = 0x10;
constexpr uint32_t kXaOutputRate = 44100;

// The format given by a sector's coding byte.
XaFormat xaFormatFromCoding(uint8_t coding);

// Decodes the 18 sound groups of a raw 2352-byte sector and appends the samples
// (stereo interleaved left, right). Refuses, appending nothing, anything but a
// Form 2 audio sector.
bool decodeXaSector(XaDecoder& decoder, const uint8_t* sector, std::vector<int16_t>& out);

// Decodes one 128-byte sound group and appends its samples.
void decodeXaSoundGroup(XaDecoder& decoder, const uint8_t* group, const XaFormat& format,
                        std::vector<int16_t>& out);

// Appends the 44100 Hz frames of `frames` input frames (interleaved when
// `channels` is 2) at `rate` Hz, interpolating linearly between input frames.
void resampleTo44100(XaResampler& resampler, const int16_t* samples, size_t frames, int channels,
                     uint32_t rate, std::vector<int16_t>& out);

}  // namespace zevrik
