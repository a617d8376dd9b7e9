/*
 * Keeps the four channel volumes in one process-wide instance. initialize copies a configuration
 * in as it is, setVolume clamps later changes, and effectiveVolume scales each channel by master.
 */
#include "cli/selftest/audio_system.h"

#include <algorithm>

namespace zevrik {

AudioSystem& AudioSystem::instance() {
    // A function-local static, created on the first call and shared by every caller.
    static AudioSystem system;
    return system;
}

bool AudioSystem::initialize(const AudioConfig& audioConfig) {
    master = audioConfig.master;
    bgm = audioConfig.bgm;
    sfx = audioConfig.sfx;
    voice = audioConfig.voice;
    enabled = audioConfig.enabled;
    spatial = audioConfig.spatial;
    initialised = true;
    return true;
}

void AudioSystem::setVolume(int channel, float value) {
    const float v = std::clamp(value, 0.0f, 1.0f);
    switch (channel) {
    case kMaster: master = v; break;
    case kBgm: bgm = v; break;
    case kSfx: sfx = v; break;
    case kVoice: voice = v; break;
    default: break;
    }
}

float AudioSystem::effectiveVolume(int channel) const {
    switch (channel) {
    case kMaster: return master;
    // Sub-channels are scaled by master: master 0.5 with bgm 0.8 gives 0.4.
    case kBgm: return master * bgm;
    case kSfx: return master * sfx;
    case kVoice: return master * voice;
    // An unknown channel yields master alone.
    default: return master * 1.0f;
    }
}

}  // namespace zevrik
