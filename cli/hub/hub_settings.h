#pragma once
// The settings record of the text launcher and the Portal, kept in
// zevrik_config.json: its JSON form ("version": 2) and the older key=value
// text form that is read once and rewritten as JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/hub/input_profile.h"
#include "core/util/json.h"

namespace zevrik {

inline constexpr const char* kHubConfigFileName = "zevrik_config.json";
inline constexpr int kHubConfigVersion = 2;

enum class DevicePreference : uint32_t { Auto = 0, KeyboardMouse = 1, Xbox = 2, PlayStation = 3, Nintendo = 4 };

inline constexpr uint32_t kWindowModeWindowed = 0;
inline constexpr uint32_t kWindowModeBorderless = 1;
inline constexpr uint32_t kWindowModeExclusive = 2;

struct HubSettings {
    HubSettings() { defaultInputProfiles(input); }

    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t windowMode = kWindowModeBorderless;
    bool vsync = true;
    uint32_t targetFps = 60;
    bool widescreen = true;
    uint32_t internalResolutionScale = 2;
    DevicePreference devicePreference = DevicePreference::Auto;
    bool modernShortcutsEnabled = true;
    InputProfileList input;
    bool textureOverridesEnabled = true;
    std::string textureOverridesDirectory = "texture_packs/hd";
    std::string hashAlgorithm = "fnv1a";
    std::string hashScope = "full";
    uint32_t cacheMb = 256;
    float masterVolume = 1.0f;
    float bgmVolume = 0.8f;
    float sfxVolume = 0.9f;
    float voiceVolume = 1.0f;
    bool highQualityResampling = true;
    std::string id = "K2AV";
    std::string title = "Kalidor 2: Ashen Verdict";
    std::string version = "1.0.0";
    std::string romPath;
    std::string disc1Path;
    std::string disc2Path;
    int32_t activeDisc = 1;
    bool verified = false;
    bool autoLaunch = false;
};

// Applies a parsed document to `settings`; returns the number of rejected entries.
uint64_t readHubSettingsJson(const JsonValue& root, HubSettings& settings);
JsonValue hubSettingsToJson(const HubSettings& settings);
// Applies the older key=value text form to `settings`.
void parseLegacyConfig(const std::string& text, HubSettings& settings);
// Whether a text that is not JSON holds at least one key=value line of the
// older form (blank lines and "#" comments aside).
bool hasLegacyConfigLines(const std::string& text);

std::optional<DevicePreference> parseDevicePreference(std::string_view text);
std::string_view devicePreferenceText(DevicePreference preference);
std::string trimWhitespace(std::string_view text);
// low below low (or for a NaN), high above high, else the value truncated toward zero.
double clampToRange(double value, int64_t low, int64_t high);
// low, high or the value narrowed to float.
float clampToRange(double value, float low, float high);

}  // namespace zevrik
