// Direct SPU access for the self-tests: setters that act as the matching
// register writes do, a sample renderer outside the cycle count and a sound
// RAM upload. Only the command-line program links these.

#include <algorithm>
#include <cstring>

#include "core/hw/spu.h"

namespace zevrik {

namespace {

constexpr uint32_t kStartAddressMask = 0x7FFF8;

// A volume register value as a write sets it.
void setVolumeRegister(uint16_t& reg, int16_t& inUse, int32_t value) {
    reg = static_cast<uint16_t>(value);
    applySpuVolume(inUse, reg);
}

}  // namespace

void Spu::renderSpuFrames(std::vector<int16_t>& out, uint64_t frames) {
    out.resize(static_cast<size_t>(2 * frames));
    for (uint64_t i = 0; i < frames; ++i) {
        const StereoSample sample = mixSample();
        out[2 * i] = sample.left;
        out[2 * i + 1] = sample.right;
    }
}

uint32_t Spu::spuKeyOnStatus() const {
    uint32_t status = 0;
    for (int v = 0; v < kSpuVoiceCount; ++v) {
        if (voices[v].playing()) status |= 1u << v;
    }
    return status;
}

void Spu::setSpuVolume(int32_t left, int32_t right) {
    setVolumeRegister(registers[kMainVolumeLeft], currentMainVolume[0], left);
    setVolumeRegister(registers[kMainVolumeRight], currentMainVolume[1], right);
}

void Spu::setSpuVoiceVolume(uint32_t voice, int32_t left, int32_t right) {
    if (voice >= kSpuVoiceCount) return;
    SpuVoice& v = voices[voice];
    setVolumeRegister(v.volumeLeft, v.currentVolumeLeft, left);
    setVolumeRegister(v.volumeRight, v.currentVolumeRight, right);
}

void Spu::setSpuVoicePitch(uint32_t voice, int16_t pitch) {
    if (voice >= kSpuVoiceCount) return;
    voices[voice].pitch = static_cast<uint16_t>(pitch);
}

void Spu::setSpuVoiceStartAddress(uint32_t voice, uint32_t address) {
    if (voice >= kSpuVoiceCount) return;
    voices[voice].startAddress = address & kStartAddressMask;
}

void Spu::uploadSoundRam(uint32_t address, const uint8_t* data, uint64_t length) {
    if (data == nullptr || length == 0) return;
    const uint32_t at = address & kSoundRamMask;
    const uint64_t count = std::min<uint64_t>(length, kSoundRamSize - at);
    std::memcpy(soundRam.data() + at, data, static_cast<size_t>(count));
}

}  // namespace zevrik
