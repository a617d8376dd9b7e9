/*
 * Checks the player settings model: the built-in defaults and binding tables, how command-line
 * options are merged over settings loaded from a file, and how a memory card path is chosen for a
 * disc serial. Each test builds its settings from defaultSettings() and changes only the fields
 * the case needs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "player/player_settings.h"

namespace zevrik {
namespace {

TEST(PlayerSettingsModel, DefaultsAndTables) {
    // Action names are matched exactly. A different case or an empty name yields 0.
    EXPECT_EQ(findPadAction("cross"), 0x4000);
    EXPECT_EQ(findPadAction("Cross"), 0);
    EXPECT_EQ(findPadAction(""), 0);

    const PlayerSettings s = defaultSettings();
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.window_mode, "windowed");
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.fps_target, 60);
    EXPECT_EQ(s.renderer, "software");
    EXPECT_EQ(s.resolution_scale, 1);
    EXPECT_EQ(s.fast_forward_max, 4);
    EXPECT_EQ(s.widescreen, "off");
    EXPECT_EQ(s.master_volume, 100);
    EXPECT_TRUE(s.pause_on_focus_loss);
    EXPECT_EQ(s.language, "ja");
    EXPECT_TRUE(s.games.empty());
    EXPECT_EQ(s.document.kind, JsonKind::Object);
    // Both binding tables have an entry for each of the 14 pad actions, and an action may list
    // more than one key.
    EXPECT_EQ(s.keyboard.size(), 14u);
    EXPECT_EQ(s.gamepad.size(), 14u);
    EXPECT_EQ(s.keyboard.at("select"), (std::vector<std::string>{"Backspace", "Right Shift"}));
    EXPECT_EQ(s.keyboard.at("l2"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(s.gamepad.at("r2"), (std::vector<std::string>{"righttrigger"}));
    EXPECT_EQ(s.gamepad.at("cross"), (std::vector<std::string>{"a"}));
}

TEST(PlayerSettingsModel, CommandLineMerge) {
    PlayerSettings file = defaultSettings();
    file.window_scale = 5;
    GameEntry existing;
    existing.mods = "mods";
    existing.memcard[0] = "one.mcd";
    file.games["SLUS-09427"] = existing;

    PlayerOptions o;
    o.interpGiven = true;
    o.interp = 0;
    o.volume = 0;
    o.memcard2 = "two.mcd";
    o.mute = true;
    // The merge works field by field. The file's window_scale of 5 survives because the options
    // leave windowScale unset, while the given volume of 0 still overrides 100.
    PlayerSettings merged = applyCommandLine(file, o, "SLUS-09427");
    EXPECT_EQ(merged.fps_target, 60);
    EXPECT_EQ(merged.master_volume, 0);
    EXPECT_EQ(merged.window_scale, 5);
    EXPECT_TRUE(merged.mute);
    const GameEntry e = gameEntryFor(merged, "SLUS-09427");
    // The serial's existing entry keeps card 1 and mods, and only card 2 comes from the options.
    EXPECT_EQ(e.memcard[0], "one.mcd");
    EXPECT_EQ(e.memcard[1], "two.mcd");
    EXPECT_EQ(e.mods, "mods");
    EXPECT_FALSE(e.recompGiven);

    // A new serial gets an entry holding only what the command line gave.
    merged = applyCommandLine(defaultSettings(), o, "SCUS-00001");
    ASSERT_EQ(merged.games.size(), 1u);
    EXPECT_EQ(merged.games.at("SCUS-00001").memcard[1], "two.mcd");
    EXPECT_TRUE(merged.games.at("SCUS-00001").memcard[0].empty());

    // Nothing given: no entry at all.
    EXPECT_TRUE(applyCommandLine(defaultSettings(), PlayerOptions{}, "").games.empty());

    PlayerOptions r;
    r.recomp = true;
    r.resolutionScaleGiven = true;
    // A scale of 0 is taken because resolutionScaleGiven marks it as given.
    r.resolutionScale = 0;
    r.windowScale = 2;
    merged = applyCommandLine(defaultSettings(), r, "");
    EXPECT_EQ(merged.resolution_scale, 0);
    EXPECT_EQ(merged.window_scale, 2);
    // Even an empty serial gets its own entry once an option such as recomp is given.
    EXPECT_TRUE(merged.games.at("").recompGiven);
}

TEST(PlayerSettingsModel, GameEntryAndCardPaths) {
    PlayerSettings s = defaultSettings();
    s.games["SLUS-09427"].text_speed = "fast";
    EXPECT_EQ(gameEntryFor(s, "SLUS-09427").text_speed, "fast");
    // Lookup needs the exact serial, so both case and hyphen matter. A miss returns a blank entry.
    EXPECT_TRUE(gameEntryFor(s, "slus-09427").text_speed.empty());
    EXPECT_TRUE(gameEntryFor(s, "SLUS09427").text_speed.empty());
    EXPECT_FALSE(gameEntryFor(s, "SLUS09427").recompGiven);

    GameEntry none;
    EXPECT_EQ(memcardPathFor(s, none, "SLUS-09427", 0), "");  // no save_dir
    s.save_dir = "/saves";
    const std::string expected = (std::filesystem::path("/saves") / "SLUS-09427-1.mcd").string();
    EXPECT_EQ(memcardPathFor(s, none, "SLUS-09427", 0), expected);
    s.save_dir = "/saves/";
    // A trailing slash on save_dir gives the same joined path.
    EXPECT_EQ(memcardPathFor(s, none, "SLUS-09427", 0), expected);
    // Without a save folder a path is only derived for card index 0, so card index 1 gets none.
    EXPECT_EQ(memcardPathFor(s, none, "SLUS-09427", 1), "");
    EXPECT_EQ(memcardPathFor(s, none, "", 0), "");
    EXPECT_EQ(memcardPathFor(s, none, "../x", 0), "");  // a serial never names another folder

    GameEntry given;
    given.memcard[1] = "rel/two.mcd";
    // A path given in the entry is returned unchanged even when it is relative, and the other card
    // still falls back to the derived name.
    EXPECT_EQ(memcardPathFor(s, given, "SLUS-09427", 1), "rel/two.mcd");
    EXPECT_EQ(memcardPathFor(s, given, "SLUS-09427", 0), expected);
}

}  // namespace
}  // namespace zevrik
