#pragma once
// Dialogue text speed: the mods' request ("gameplay"."text_speed" of a
// manifest) or the player's setting, turned into a gameplay patch that
// overwrites the game's text-speed word whenever the game writes it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/gameplay_patch.h"

namespace zevrik {

// Normal leaves the game's own pace and never makes a patch.
enum class TextSpeed : int32_t { Normal = 0, Fast = 1, Instant = 2 };

// Where the known editions keep their text-speed word, by the alnumUpper
// key of the disc serial, and the instruction that must be at `codeAddress`
// before the word is touched.
struct TextSpeedPatchSite {
    std::string_view serialKey;
    uint32_t codeAddress;
    uint32_t speedWordAddress;
};
inline constexpr std::array<TextSpeedPatchSite, 2> textSpeedPatchSites{{
    {"SLPS09562", 0x8001C6A0, 0x8007CF14},
    {"SLUS09427", 0x8001C734, 0x8007E634},
}};
// The word 0xACE60074 as it lies in RAM.
inline constexpr std::array<uint8_t, 4> kTextSpeedCodeBytes{0x74, 0x00, 0xE6, 0xAC};

// "normal", "fast" or "instant" in any letter case; anything else leaves
// `speed` as it was and gives false.
bool parseTextSpeed(const std::string& text, TextSpeed& speed);
// "normal", "fast", "instant"; "normal" for any other value.
std::string textSpeedName(TextSpeed speed);

// Checks the gameplay options of one manifest's text and stores a requested
// speed in `speed`; on failure gives false and, when `error` is not null,
// the reason.
bool readGameplayOptions(const std::string& manifestText, TextSpeed& speed, std::string* error);

// The speed the mods ask for for the running disc (the highest priority
// wins, the earlier mod on a tie); normal when none asks. Logs bad gameplay
// options on "GAMEPLAY".
TextSpeed readModTextSpeed(const std::string& modsFolder, const std::string& serial);

// The patches for `speed` on the running disc: none for normal and none for
// a disc without a known text-speed word.
std::vector<GameplayPatch> buildTextSpeedPatches(const std::string& serial, TextSpeed speed);

}  // namespace zevrik
