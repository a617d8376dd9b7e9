#pragma once
// The player's typed settings: every setting of settings.json with its
// default, the key and gamepad bindings, one GameEntry per disc serial and the
// document as read (so that unknown keys survive a save).

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "player/player_options.h"

namespace zevrik {

// Pad action name -> binding names (SDL key names, or SDL gamepad button and
// axis names), in the order given.
using BindingMap = std::map<std::string, std::vector<std::string>>;

struct GameEntry {
    std::string memcard[2];  // index 0: slot 1
    std::string text_speed;
    std::string mods;
    bool recomp = false;
    bool recompGiven = false;

    bool holdsSomething() const {
        return !memcard[0].empty() || !memcard[1].empty() || !text_speed.empty() || !mods.empty() ||
               recompGiven;
    }
};

struct PlayerSettings {
    static constexpr int32_t kHostVersion = 1;

    int32_t version = kHostVersion;
    // video
    std::string window_mode = "windowed";
    int32_t window_scale = 3;
    bool integer_scaling = false;
    std::string aspect = "4:3";
    bool vsync = false;
    int32_t fps_target = 60;
    std::string renderer = "software";
    int32_t resolution_scale = 1;  // 0: "auto"
    int32_t fast_forward_max = 4;
    std::string widescreen = "off";
    // audio
    int32_t master_volume = 100;
    bool mute = false;
    // general
    bool pause_on_focus_loss = true;
    std::string language = "ja";
    std::string save_dir;
    // input
    BindingMap keyboard;
    BindingMap gamepad;
    // game
    std::map<std::string, GameEntry> games;
    JsonValue document = emptyJsonObject();
    // The file held content that could not be used (text that does not parse,
    // or a top level that is no object): a save keeps a copy of it beside the
    // new file instead of losing it.
    bool fileNotParsed = false;
    // Why the file that was there could not be read (opened, or read whole
    // within the size bound); empty when it was read or none was there. Such
    // a file is never replaced: nothing of it was seen.
    std::string fileNotRead;

    static JsonValue emptyJsonObject() {
        JsonValue v;
        v.kind = JsonKind::Object;
        return v;
    }
};

struct PadActionRow {
    const char* name;
    uint16_t mask;
};

std::span<const PadActionRow> padActions();
std::span<const PadActionRow> defaultKeyboardBindings();
std::span<const PadActionRow> defaultGamepadBindings();

// The mask of a pad action name (exact match), 0 when unknown.
uint16_t findPadAction(const std::string& name);

// Files each row's name under the first pad action with the row's mask.
void addDefaultBindings(std::span<const PadActionRow> table, BindingMap& map);

PlayerSettings defaultSettings();

// The settings with the command line merged over them, for the disc `serial`.
PlayerSettings applyCommandLine(PlayerSettings settings, const PlayerOptions& options,
                                const std::string& serial);

// A copy of the entry stored under exactly `serial`, or an empty entry.
GameEntry gameEntryFor(const PlayerSettings& settings, const std::string& serial);

// The card file of slot index 0 or 1; empty for no card. Slot 1 defaults to
// <save_dir>/<serial>-1.mcd when both are known.
std::string memcardPathFor(const PlayerSettings& settings, const GameEntry& entry, const std::string& serial,
                           int slot);

}  // namespace zevrik
