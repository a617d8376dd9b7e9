#pragma once
// Per-channel volumes of the program's sound output (there is no device):
// the master volume and the music, effects and voice volumes under it.

namespace zevrik {

struct AudioConfig {
    float master = 1.0f;
    float bgm = 0.8f;
    float sfx = 0.9f;
    float voice = 1.0f;
    bool enabled = true;  // kept, not read
    bool spatial = true;  // kept, not read
};

class AudioSystem {
public:
    static constexpr int kMaster = 0;
    static constexpr int kBgm = 1;
    static constexpr int kSfx = 2;
    static constexpr int kVoice = 3;

    static AudioSystem& instance();

    // Copies the volumes as they are (not clamped).
    bool initialize(const AudioConfig& audioConfig);
    // Clamps to 0..1; channels other than 0 to 3 are ignored.
    void setVolume(int channel, float value);
    float effectiveVolume(int channel) const;

    float master = 1.0f;
    float bgm = 0.8f;
    float sfx = 0.9f;
    float voice = 1.0f;
    bool enabled = true;
    bool spatial = true;
    bool initialised = false;
};

}  // namespace zevrik
