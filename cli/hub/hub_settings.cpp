/*
 * Reads and writes the launcher's settings. readHubSettingsJson lays the valid members of a JSON
 * tree over an existing HubSettings: each read passes the field's current value as its fallback,
 * numbers are clamped into fixed ranges, and rejected choice texts are counted. hubSettingsToJson
 * writes every field back under the same keys. parseLegacyConfig reads an older "key = value" text
 * into the same struct, and hasLegacyConfigLines tells whether a text holds any such line. Callers
 * therefore start from defaults and let each source override what it supplies.
 */
#include "cli/hub/hub_settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

namespace zevrik {
namespace {

constexpr uint32_t kMinWidth = 320;
constexpr uint32_t kMinHeight = 240;
constexpr uint32_t kMaxDimension = 16384;
constexpr uint32_t kMinTargetFps = 15;
constexpr uint32_t kMaxTargetFps = 1000;
constexpr uint32_t kMinResolutionScale = 1;
constexpr uint32_t kMaxResolutionScale = 8;
constexpr uint32_t kMinCacheMb = 16;
constexpr uint32_t kMaxCacheMb = 4096;
// Nine decimal digits reach at most 999999999, so the digit loop in legacyDigits cannot overflow
// before clamping.
constexpr size_t kMaxLegacyDigits = 9;

// parseDevicePreference casts a position in this array to DevicePreference, and
// devicePreferenceText indexes by that value. Both directions agree only while this order follows
// the enumeration.
constexpr std::array<std::string_view, 5> kDevicePreferenceTexts = {"auto", "keyboard_mouse", "xbox", "playstation",
                                                                    "nintendo"};

// Uses the integer clampToRange, which also truncates. For example, a width of 1920.7 gives 1920
// and a width of 100 gives 320.
uint32_t limitedNumber(const JsonValue& object, const char* key, uint32_t current, uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(clampToRange(jsonNumberOr(object, key, current), int64_t{low}, int64_t{high}));
}

// Volumes stay fractions in 0 to 1, so 1.5 gives 1.0 and -0.2 gives 0.0.
float limitedVolume(const JsonValue& object, const char* key, float current) {
    return clampToRange(jsonNumberOr(object, key, current), 0.0f, 1.0f);
}

// Takes the member's text when it is one of the two accepted ones; another
// text is counted and leaves the field.
void readChoice(const JsonValue& object, const char* key, std::string_view first, std::string_view second,
                std::string& field, uint64_t& count) {
    // For example, a hash_algorithm of "md5" adds one to the count and keeps the earlier text.
    const std::string text = jsonStringOr(object, key, field);
    if (text == first || text == second) {
        field = text;
    } else {
        ++count;
    }
}

// The value of a legacy line under the digits rule: 1 to 9 decimal digits.
std::optional<uint32_t> legacyDigits(const std::string& value, uint32_t low, uint32_t high) {
    // Empty or over-long text is rejected before any digit is read, so the line keeps the field's
    // old value.
    if (value.empty() || value.size() > kMaxLegacyDigits) return std::nullopt;
    uint64_t number = 0;
    for (const char c : value) {
        // A sign, space or other character rejects the whole value: "-5" and "12a" both give
        // nullopt.
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // In-range digits are clamped, not rejected, so a width of "99999" gives 16384 and a height of
    // "0" gives 240.
    return static_cast<uint32_t>(clampToRange(static_cast<double>(number), int64_t{low}, int64_t{high}));
}

// The leading decimal number of a value; 0 when there is none.
double leadingNumber(const std::string& value) {
    std::string_view text = value;
    // from_chars accepts no leading '+', so one is stripped here. The value was already trimmed by
    // splitLegacyLine, because from_chars skips no spaces.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing text is ignored, so "+0.25abc" gives 0.25. No number at all, or one out of range,
    // gives 0.
    return result.ec == std::errc() ? number : 0.0;
}

// Only these two exact texts are true; "yes" and "TRUE" both read as false.
bool legacyFlag(const std::string& value) { return value == "1" || value == "true"; }

// Splits a legacy line into its trimmed key and value; false for blank
// lines, comments and lines without "=".
bool splitLegacyLine(const std::string& rawLine, std::string& key, std::string& value) {
    const std::string line = trimWhitespace(rawLine);
    // Trimming comes first, so an indented "# ..." line is still a comment.
    if (line.empty() || line.front() == '#') return false;
    // Splitting at the first '=' lets the value itself contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    key = trimWhitespace(std::string_view(line).substr(0, equals));
    value = trimWhitespace(std::string_view(line).substr(equals + 1));
    return true;
}

}  // namespace

std::optional<DevicePreference> parseDevicePreference(std::string_view text) {
    for (size_t i = 0; i < kDevicePreferenceTexts.size(); ++i) {
        if (kDevicePreferenceTexts[i] == text) return static_cast<DevicePreference>(i);
    }
    return std::nullopt;
}

std::string_view devicePreferenceText(DevicePreference preference) {
    const auto index = static_cast<size_t>(preference);
    // A value outside the table falls back to the first text, "auto".
    return index < kDevicePreferenceTexts.size() ? kDevicePreferenceTexts[index] : kDevicePreferenceTexts[0];
}

std::string trimWhitespace(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    // A text of blanks only has no first non-blank, so it trims to empty.
    if (first == std::string_view::npos) return "";
    const size_t last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

double clampToRange(double value, int64_t low, int64_t high) {
    // The negated comparison also catches NaN, which becomes the low bound. Values within the
    // range are truncated toward zero, so 15.9 gives 15.
    if (!(value >= static_cast<double>(low))) return static_cast<double>(low);
    if (value > static_cast<double>(high)) return static_cast<double>(high);
    return std::trunc(value);
}

float clampToRange(double value, float low, float high) {
    // The same NaN handling, but the value is kept without truncation.
    if (!(value >= low)) return low;
    if (value > high) return high;
    return static_cast<float>(value);
}

uint64_t readHubSettingsJson(const JsonValue& root, HubSettings& s) {
    // A root that is not an object changes nothing and counts as one problem.
    if (root.kind != JsonKind::Object) return 1;
    uint64_t count = 0;
    s.autoLaunch = root.getBool("auto_launch", s.autoLaunch);

    if (const JsonValue* video = root.find("video"); video && video->kind == JsonKind::Object) {
        s.width = limitedNumber(*video, "width", s.width, kMinWidth, kMaxDimension);
        s.height = limitedNumber(*video, "height", s.height, kMinHeight, kMaxDimension);
        // A window_mode that is not a string is ignored without being counted; only an unknown
        // string is counted.
        if (const JsonValue* mode = video->find("window_mode"); mode && mode->kind == JsonKind::String) {
            if (mode->text == "windowed") {
                s.windowMode = kWindowModeWindowed;
            } else if (mode->text == "borderless") {
                s.windowMode = kWindowModeBorderless;
            } else if (mode->text == "exclusive") {
                s.windowMode = kWindowModeExclusive;
            } else {
                ++count;
            }
        }
        s.vsync = video->getBool("vsync", s.vsync);
        s.targetFps = limitedNumber(*video, "target_fps", s.targetFps, kMinTargetFps, kMaxTargetFps);
        s.widescreen = video->getBool("widescreen", s.widescreen);
        s.internalResolutionScale = limitedNumber(*video, "internal_resolution_scale", s.internalResolutionScale,
                                                  kMinResolutionScale, kMaxResolutionScale);
    }

    if (const JsonValue* audio = root.find("audio"); audio && audio->kind == JsonKind::Object) {
        s.masterVolume = limitedVolume(*audio, "master_volume", s.masterVolume);
        s.bgmVolume = limitedVolume(*audio, "bgm_volume", s.bgmVolume);
        s.sfxVolume = limitedVolume(*audio, "sfx_volume", s.sfxVolume);
        s.voiceVolume = limitedVolume(*audio, "voice_volume", s.voiceVolume);
        s.highQualityResampling = audio->getBool("high_quality_resampling", s.highQualityResampling);
    }

    if (const JsonValue* game = root.find("game"); game && game->kind == JsonKind::Object) {
        s.id = jsonStringOr(*game, "id", s.id);
        s.title = jsonStringOr(*game, "title", s.title);
        s.version = jsonStringOr(*game, "version", s.version);
        s.romPath = jsonStringOr(*game, "rom_path", s.romPath);
        s.disc1Path = jsonStringOr(*game, "disc1_path", s.disc1Path);
        s.disc2Path = jsonStringOr(*game, "disc2_path", s.disc2Path);
        // Clamped as a float, then truncated by the cast: 1.6 gives 1, 3 gives 2, NaN gives 1.
        s.activeDisc = static_cast<int32_t>(clampToRange(jsonNumberOr(*game, "active_disc", s.activeDisc), 1.0f, 2.0f));
        // Each path fills in for the other when it is empty. When both are empty, both stay empty.
        if (s.disc1Path.empty()) s.disc1Path = s.romPath;
        if (s.romPath.empty()) s.romPath = s.disc1Path;
        s.verified = game->getBool("verified", s.verified);
    }

    if (const JsonValue* input = root.find("input"); input && input->kind == JsonKind::Object) {
        if (const JsonValue* preference = input->find("device_preference");
            preference && preference->kind == JsonKind::String) {
            if (auto parsed = parseDevicePreference(preference->text)) {
                s.devicePreference = *parsed;
            } else {
                ++count;
            }
        }
        s.modernShortcutsEnabled = input->getBool("modern_shortcuts_enabled", s.modernShortcutsEnabled);
        // The input profiles add their own problem count to this one.
        count += readInputProfiles(s.input, *input);
    }

    if (const JsonValue* textures = root.find("texture_overrides"); textures && textures->kind == JsonKind::Object) {
        s.textureOverridesEnabled = textures->getBool("enabled", s.textureOverridesEnabled);
        s.textureOverridesDirectory = jsonStringOr(*textures, "directory", s.textureOverridesDirectory);
        readChoice(*textures, "hash_algorithm", "fnv1a", "crc32", s.hashAlgorithm, count);
        readChoice(*textures, "hash_scope", "full", "pixels", s.hashScope, count);
        s.cacheMb = limitedNumber(*textures, "cache_mb", s.cacheMb, kMinCacheMb, kMaxCacheMb);
    }
    return count;
}

JsonValue hubSettingsToJson(const HubSettings& s) {
    JsonValue root;
    // "version" is written here, but readHubSettingsJson never reads it back.
    root.set("version", JsonValue(kHubConfigVersion));
    root.set("auto_launch", JsonValue(s.autoLaunch));

    JsonValue& video = root.set("video", JsonValue());
    video.set("width", JsonValue(static_cast<double>(s.width)));
    video.set("height", JsonValue(static_cast<double>(s.height)));
    // Any window mode other than windowed or exclusive is written as "borderless".
    video.set("window_mode", JsonValue(s.windowMode == kWindowModeWindowed    ? "windowed"
                                       : s.windowMode == kWindowModeExclusive ? "exclusive"
                                                                              : "borderless"));
    video.set("vsync", JsonValue(s.vsync));
    video.set("target_fps", JsonValue(static_cast<double>(s.targetFps)));
    video.set("widescreen", JsonValue(s.widescreen));
    video.set("internal_resolution_scale", JsonValue(static_cast<double>(s.internalResolutionScale)));

    JsonValue& audio = root.set("audio", JsonValue());
    audio.set("master_volume", JsonValue(static_cast<double>(s.masterVolume)));
    audio.set("bgm_volume", JsonValue(static_cast<double>(s.bgmVolume)));
    audio.set("sfx_volume", JsonValue(static_cast<double>(s.sfxVolume)));
    audio.set("voice_volume", JsonValue(static_cast<double>(s.voiceVolume)));
    audio.set("high_quality_resampling", JsonValue(s.highQualityResampling));

    JsonValue& game = root.set("game", JsonValue());
    game.set("id", JsonValue(std::string(s.id)));
    game.set("title", JsonValue(std::string(s.title)));
    game.set("version", JsonValue(std::string(s.version)));
    game.set("rom_path", JsonValue(std::string(s.romPath)));
    game.set("disc1_path", JsonValue(std::string(s.disc1Path)));
    game.set("disc2_path", JsonValue(std::string(s.disc2Path)));
    game.set("active_disc", JsonValue(s.activeDisc));
    game.set("verified", JsonValue(s.verified));

    JsonValue& input = root.set("input", JsonValue());
    // The profiles go first, then device_preference and the shortcut flag are set on the same
    // object.
    writeInputProfiles(s.input, input);
    input.set("device_preference", JsonValue(std::string(devicePreferenceText(s.devicePreference))));
    input.set("modern_shortcuts_enabled", JsonValue(s.modernShortcutsEnabled));

    JsonValue& textures = root.set("texture_overrides", JsonValue());
    textures.set("enabled", JsonValue(s.textureOverridesEnabled));
    textures.set("directory", JsonValue(std::string(s.textureOverridesDirectory)));
    textures.set("hash_algorithm", JsonValue(std::string(s.hashAlgorithm)));
    textures.set("hash_scope", JsonValue(std::string(s.hashScope)));
    textures.set("cache_mb", JsonValue(static_cast<double>(s.cacheMb)));
    return root;
}

// Later lines override earlier ones. Unknown keys are skipped, and unlike the JSON reader nothing
// is counted.
void parseLegacyConfig(const std::string& text, HubSettings& s) {
    std::istringstream lines(text);
    std::string line, key, value;
    while (std::getline(lines, line)) {
        if (!splitLegacyLine(line, key, value)) continue;
        if (key == "width") {
            s.width = legacyDigits(value, kMinWidth, kMaxDimension).value_or(s.width);
        } else if (key == "height") {
            s.height = legacyDigits(value, kMinHeight, kMaxDimension).value_or(s.height);
        } else if (key == "vsync") {
            // A flag is always overwritten: any text other than "1" or "true" sets it false,
            // whereas a bad number keeps the old value.
            s.vsync = legacyFlag(value);
        } else if (key == "target_fps") {
            s.targetFps = legacyDigits(value, kMinTargetFps, kMaxTargetFps).value_or(s.targetFps);
        } else if (key == "widescreen") {
            s.widescreen = legacyFlag(value);
        } else if (key == "rom_path") {
            // The mirroring depends on line order. "rom_path=a" then "disc1_path=b" leave rom a
            // and disc 1 b, because the rom path is already set when disc 1 arrives.
            s.romPath = value;
            if (s.disc1Path.empty()) s.disc1Path = value;
        } else if (key == "disc1_path") {
            s.disc1Path = value;
            if (s.romPath.empty()) s.romPath = value;
        } else if (key == "disc2_path") {
            s.disc2Path = value;
        } else if (key == "active_disc") {
            // The disc number is clamped, so "5" gives 2 and "0" gives 1; text that is not digits
            // keeps the old disc.
            if (auto disc = legacyDigits(value, 1, 2)) s.activeDisc = static_cast<int32_t>(*disc);
        } else if (key == "turbo_multiplier") {
            if (auto speed = legacyDigits(value, kMinTurboSpeed, kMaxTurboSpeed)) {
                // Only the active input profile takes the legacy turbo speed; the other profiles
                // keep theirs.
                s.input.activeProfile().turboSpeed = static_cast<int32_t>(*speed);
            }
        } else if (key == "stick_deadzone") {
            // Unparsable text reads as 0, which is then clamped into the allowed deadzone range.
            s.input.activeProfile().stickDeadzone = clampToRange(leadingNumber(value), 0.0f, kMaxStickDeadzone);
        } else if (key == "mouse_sensitivity") {
            s.input.activeProfile().mouseSensitivity =
                clampToRange(leadingNumber(value), kMinMouseSensitivity, kMaxMouseSensitivity);
        }
    }
}

bool hasLegacyConfigLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line, key, value;
    while (std::getline(lines, line)) {
        // Any key=value line counts, even one whose key parseLegacyConfig would ignore.
        if (splitLegacyLine(line, key, value)) return true;
    }
    return false;
}

}  // namespace zevrik
