/*
 * Builds the player's default settings and merges the command line over them. Three static tables
 * map names to pad masks: padActions holds the action names used as binding-map keys, while the
 * keyboard and gamepad tables hold the default key and button names. addDefaultBindings turns a
 * default table into action-keyed lists by looking each row's mask up in padActions.
 * applyCommandLine overrides only the options that were given, then edits a copy of the disc's
 * GameEntry and stores it back only when it holds something.
 */
#include "player/player_settings.h"

#include <array>
#include <filesystem>

#include "core/engine/pad_buttons.h"

namespace zevrik {

std::span<const PadActionRow> padActions() {
    // Static, so the returned span stays valid after the call; addDefaultBindings takes the first
    // row here that has a given mask.
    static const std::array<PadActionRow, 14> table = {{
        {"up", kPadUp},       {"down", kPadDown},     {"left", kPadLeft},         {"right", kPadRight},
        {"cross", kPadCross}, {"circle", kPadCircle}, {"square", kPadSquare},     {"triangle", kPadTriangle},
        {"start", kPadStart}, {"select", kPadSelect}, {"l1", kPadL1},             {"r1", kPadR1},
        {"l2", kPadL2},       {"r2", kPadR2},
    }};
    return table;
}

std::span<const PadActionRow> defaultKeyboardBindings() {
    // Backspace and Right Shift both map to select, so these 15 rows fill 14 actions, and select
    // gets both names in this order.
    static const std::array<PadActionRow, 15> table = {{
        {"Up", kPadUp},
        {"Down", kPadDown},
        {"Left", kPadLeft},
        {"Right", kPadRight},
        {"X", kPadCross},
        {"Z", kPadCircle},
        {"S", kPadSquare},
        {"A", kPadTriangle},
        {"Return", kPadStart},
        {"Backspace", kPadSelect},
        {"Right Shift", kPadSelect},
        {"Q", kPadL1},
        {"W", kPadR1},
        {"1", kPadL2},
        {"2", kPadR2},
    }};
    return table;
}

std::span<const PadActionRow> defaultGamepadBindings() {
    static const std::array<PadActionRow, 14> table = {{
        {"dpup", kPadUp},
        {"dpdown", kPadDown},
        {"dpleft", kPadLeft},
        {"dpright", kPadRight},
        {"a", kPadCross},
        {"b", kPadCircle},
        {"x", kPadSquare},
        {"y", kPadTriangle},
        {"start", kPadStart},
        {"back", kPadSelect},
        {"leftshoulder", kPadL1},
        {"rightshoulder", kPadR1},
        {"lefttrigger", kPadL2},
        {"righttrigger", kPadR2},
    }};
    return table;
}

// Linear exact comparison over the 14 rows, so "Up" or "UP" returns 0, the same value as a name
// that is not there at all.
uint16_t findPadAction(const std::string& name) {
    for (const PadActionRow& row : padActions()) {
        if (name == row.name) return row.mask;
    }
    return 0;
}

void addDefaultBindings(std::span<const PadActionRow> table, BindingMap& map) {
    for (const PadActionRow& row : table) {
        // A row whose mask matches no action leaves this empty, and its name is filed under the
        // empty key.
        std::string action;
        for (const PadActionRow& pad : padActions()) {
            if (pad.mask == row.mask) {
                action = pad.name;
                break;
            }
        }
        // map[] creates the list on first use and push_back keeps table order, so an action shared
        // by several rows collects their names in row order.
        map[action].push_back(row.name);
    }
}

PlayerSettings defaultSettings() {
    PlayerSettings settings;
    addDefaultBindings(defaultKeyboardBindings(), settings.keyboard);
    addDefaultBindings(defaultGamepadBindings(), settings.gamepad);
    return settings;
}

PlayerSettings applyCommandLine(PlayerSettings settings, const PlayerOptions& options, const std::string& serial) {
    if (!options.windowMode.empty()) settings.window_mode = options.windowMode;
    if (options.windowScale > 0) settings.window_scale = options.windowScale;
    // A given interpolation of 0 selects 60; any other given value becomes fps_target as it is.
    if (options.interpGiven) settings.fps_target = options.interp == 0 ? 60 : options.interp;
    if (options.resolutionScaleGiven) settings.resolution_scale = static_cast<int32_t>(options.resolutionScale);
    if (!options.renderer.empty()) settings.renderer = options.renderer;
    if (!options.widescreen.empty()) settings.widescreen = options.widescreen;
    // A negative volume stands for "not given"; 0 is a real value and is applied.
    if (options.volume >= 0) settings.master_volume = options.volume;
    if (options.mute) settings.mute = true;

    // Editing a copy of the stored entry keeps every per-game field that the command line does not
    // name.
    GameEntry entry = gameEntryFor(settings, serial);
    if (!options.memcard1.empty()) entry.memcard[0] = options.memcard1;
    if (!options.memcard2.empty()) entry.memcard[1] = options.memcard2;
    if (!options.textSpeed.empty()) entry.text_speed = options.textSpeed;
    if (!options.mods.empty()) entry.mods = options.mods;
    if (options.recomp) {
        entry.recomp = true;
        entry.recompGiven = true;
    }
    // An entry that is still empty is not inserted, so a serial with no per-game options adds no
    // map entry; recompGiven makes recomp alone count.
    if (entry.holdsSomething()) settings.games[serial] = entry;
    return settings;
}

GameEntry gameEntryFor(const PlayerSettings& settings, const std::string& serial) {
    auto it = settings.games.find(serial);
    return it == settings.games.end() ? GameEntry{} : it->second;
}

std::string memcardPathFor(const PlayerSettings& settings, const GameEntry& entry, const std::string& serial,
                           int slot) {
    // Only indexes 0 and 1 exist in memcard; any other slot gets no card.
    if (slot < 0 || slot > 1) return {};
    if (!entry.memcard[slot].empty()) return entry.memcard[slot];
    // The serial becomes a file name: one that could name another folder
    // gets no default card.
    const bool plainName = serial.find_first_of("/\\:") == std::string::npos && serial != "." && serial != "..";
    // Only slot index 0 gets a default, and only with a usable serial and save_dir: serial ABC-123
    // with save_dir "saves" gives saves/ABC-123-1.mcd.
    if (slot == 0 && !serial.empty() && plainName && !settings.save_dir.empty()) {
        return (std::filesystem::path(settings.save_dir) / (serial + "-1.mcd")).string();
    }
    return {};
}

}  // namespace zevrik
