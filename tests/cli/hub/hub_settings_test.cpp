// The hub settings: the default zevrik_config.json byte for byte, the JSON
// form with its limits and rejection counts, and the older key=value form.

#include <gtest/gtest.h>

#include <cmath>

#include "cli/hub/hub_settings.h"
#include "cli/cli_test_support.h"

namespace zevrik {
namespace {

using test::TempDir;

// The default file as python's json module writes the defaults (keys sorted,
// indent 2), built from the tables of defaults independently of our writer.
constexpr const char* kDefaultFileOracle = R"PY(
import json, sys
names = ["MoveUp", "MoveDown", "MoveLeft", "MoveRight", "Confirm", "Cancel", "Dash", "Menu", "Map",
         "CameraRotateLeft", "CameraRotateRight", "Turbo", "AutoBattle", "DialogueBacklog", "QuickSave",
         "QuickLoad", "BattleAttack", "BattleKalidor", "BattleFusion", "BattleContact", "BattleItem",
         "BattleStrategy"]
K = lambda c: {"device": "keyboard", "code": c}
M = lambda c: {"device": "mouse", "code": c}
G = lambda c: {"device": "gamepad", "code": c}
kbm = [[K("W"), K("Up")], [K("S"), K("Down")], [K("A"), K("Left")], [K("D"), K("Right")],
       [K("Space"), K("Enter"), M("MouseLeft")], [K("Esc"), M("MouseRight")], [K("LShift")], [K("Tab")],
       [K("M")], [K("Q")], [K("E")], [K("LCtrl")], [K("R")], [M("WheelUp"), K("B")], [K("F5")], [K("F9")],
       [K("1")], [K("2")], [K("3")], [K("4")], [K("5")], [K("6")]]
pad = [[G(c)] for c in ["DPadUp", "DPadDown", "DPadLeft", "DPadRight", "South", "East", "West", "North",
                        "Back", "LB", "RB", "RT", "R3", "LT"]] + [[] for _ in range(8)]
def profile(name, controller, controls):
    return {"name": name, "controller": controller, "stick_deadzone": 0.150000006, "mouse_sensitivity": 1,
            "invert_camera_y": False, "toggle_dash": True, "enable_turbo_hold": True, "turbo_speed": 3,
            "bindings": dict(zip(names, controls))}
doc = {
    "version": 2, "auto_launch": False,
    "video": {"width": 1920, "height": 1080, "window_mode": "borderless", "vsync": True, "target_fps": 60,
              "widescreen": True, "internal_resolution_scale": 2},
    "audio": {"master_volume": 1, "bgm_volume": 0.800000012, "sfx_volume": 0.899999976, "voice_volume": 1,
              "high_quality_resampling": True},
    "game": {"id": "K2AV", "title": "Kalidor 2: Ashen Verdict", "version": "1.0.0", "rom_path": "",
             "disc1_path": "", "disc2_path": "", "active_disc": 1, "verified": False},
    "input": {"active_profile": "Keyboard & Mouse", "device_preference": "auto", "modern_shortcuts_enabled": True,
              "profiles": [profile("Keyboard & Mouse", "keyboard_mouse", kbm),
                           profile("Xbox Controller", "xbox", pad),
                           profile("PlayStation Controller", "playstation", pad)]},
    "texture_overrides": {"enabled": True, "directory": "texture_packs/hd", "hash_algorithm": "fnv1a",
                          "hash_scope": "full", "cache_mb": 256},
}
sys.stdout.write(json.dumps(doc, indent=2, sort_keys=True) + "\n")
)PY";

// Runs the program in an empty folder, so the defaults get written. The Python oracle builds the
// same document from its own tables (sorted keys, indent 2, floats with their float digits), so
// the writer is checked against an independent source. The .tmp file must not remain once writing
// ends.
TEST(HubSettings, FirstRunWritesTheDefaultFileByteForByte) {
    TempDir dir;
    auto run = test::runZevrik("--version", dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    const auto bytes = test::readFile(dir / "zevrik_config.json");
    std::string oracle;
    ASSERT_EQ(test::runPython(kDefaultFileOracle, {}, &oracle), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), oracle);
    EXPECT_FALSE(std::filesystem::exists(dir / "zevrik_config.json.tmp"));

    // Loading never rewrites a JSON file, and the defaults read back the same.
    test::writeFile(dir / "zevrik_config.json", oracle + " ");
    run = test::runZevrik("--version", dir.path().string());
    EXPECT_EQ(run.err, "");
    const auto kept = test::readFile(dir / "zevrik_config.json");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), oracle + " ");
    auto document = parseJson(oracle);
    ASSERT_TRUE(document);
    HubSettings read;
    // A non-default width is set before reading, so the read has to overwrite it with the file's
    // 1920.
    read.width = 7;
    EXPECT_EQ(readHubSettingsJson(*document, read), 0u);
    // What the reader took in must be written out again as exactly the oracle, newline included.
    EXPECT_EQ(hubSettingsToJson(read).dump(2) + "\n", oracle);
}

// Values of the wrong type and numbers out of range are ignored or clamped without counting. Only
// unknown enumeration strings, and non-objects where an object is needed, add to the count. For
// example: width 100 goes up to 320, target_fps 5000 comes down to 1000, and window_mode
// "fullscreen" counts one and stays borderless. window_mode 2 and vsync 0 are simply ignored.
TEST(HubSettings, JsonValuesLimitsAndRejectedEntries) {
    struct Case {
        const char* json;
        uint64_t rejected;
        const char* expect;  // members of the settings written back, compact form
    };
    const Case cases[] = {
        {R"([1, 2])", 1, R"("width":1920)"},
        {R"({"video": {"width": 100, "target_fps": 5000}})", 0, R"("target_fps":1000,"vsync":true,"widescreen":true,"width":320)"},
        {R"({"video": {"width": 800.9, "height": 99999, "internal_resolution_scale": 0}})", 0,
         R"("height":16384,"internal_resolution_scale":1,)"},
        {R"({"video": {"window_mode": "fullscreen"}})", 1, R"("window_mode":"borderless")"},
        {R"({"video": {"window_mode": "exclusive", "vsync": 0}})", 0, R"("vsync":true,"widescreen":true,"width":1920,"window_mode":"exclusive")"},
        {R"({"video": {"window_mode": 2}})", 0, R"("window_mode":"borderless")"},
        {R"({"audio": {"bgm_volume": "0.2", "master_volume": 3, "voice_volume": -1}})", 0,
         R"("audio":{"bgm_volume":0.800000012,"high_quality_resampling":true,"master_volume":1,"sfx_volume":0.899999976,"voice_volume":0})"},
        {R"({"game": {"rom_path": "a.cue"}})", 0, R"("disc1_path":"a.cue","disc2_path":"","id":"K2AV","rom_path":"a.cue")"},
        {R"({"game": {"disc1_path": "b.cue"}})", 0, R"("disc1_path":"b.cue","disc2_path":"","id":"K2AV","rom_path":"b.cue")"},
        {R"({"game": {"disc1_path": "b.cue", "rom_path": "a.cue"}})", 0, R"("disc1_path":"b.cue","disc2_path":"","id":"K2AV","rom_path":"a.cue")"},
        {R"({"game": {"active_disc": 0}})", 0, R"({"active_disc":1,)"},
        {R"({"game": {"active_disc": 7}})", 0, R"({"active_disc":2,)"},
        {R"({"game": {"active_disc": 1.9, "verified": true}})", 0, R"({"active_disc":1,)"},
        {R"({"input": {"device_preference": "Xbox"}})", 1, R"("device_preference":"auto")"},
        {R"({"input": {"device_preference": "nintendo", "profiles": [1], "active_profile": "x"}})", 2,
         R"("device_preference":"nintendo")"},
        {R"({"texture_overrides": {"hash_algorithm": "md5", "hash_scope": "pixels", "cache_mb": 1}})", 1,
         R"({"cache_mb":16,"directory":"texture_packs/hd","enabled":true,"hash_algorithm":"fnv1a","hash_scope":"pixels"})"},
        {R"({"texture_overrides": {"hash_algorithm": "crc32", "hash_scope": "all"}})", 1,
         R"("hash_algorithm":"crc32","hash_scope":"full")"},
        {R"({"auto_launch": true, "auto_launch": 1})", 0, R"("auto_launch":false)"},
        {R"({"auto_launch": 1, "version": 9})", 0, R"("auto_launch":false,)"},
    };
    // The expected fragments are substrings of the compact dump. Because the writer sorts keys,
    // each fragment lists neighbouring members in sorted order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto document = parseJson(c.json);
        ASSERT_TRUE(document);
        HubSettings settings;
        // In the "input" case the two rejections come from the profile list [1] and the unknown
        // active profile "x". device_preference "nintendo" is accepted, while "Xbox" is rejected
        // because matching is case-sensitive.
        EXPECT_EQ(readHubSettingsJson(*document, settings), c.rejected);
        const std::string written = hubSettingsToJson(settings).dump();
        EXPECT_NE(written.find(c.expect), std::string::npos) << written;
        // Whatever version the file gives (9 in the last case), the written document is always
        // version 2.
        EXPECT_NE(written.find(R"("version":2)"), std::string::npos);
    }
}

// Lines with an '=' after the key set integers only when the whole trimmed value is digits: "0800"
// gives 800, while "800px" and "800 # wide" keep 1920. Empty values are ignored. Booleans take "1"
// and the lower-case "true" as true and any other value as false, so "TRUE" turns vsync off. Keys
// are case-sensitive. Floats take the leading number ("0.5xyz" gives 0.5, "abc" gives 0) and are
// then clamped, so sensitivity 0 becomes 0.1 in the Keyboard & Mouse profile. turbo_multiplier 9
// is clamped to 4.
TEST(HubSettings, OlderKeyValueForm) {
    struct Case {
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"width = 0800\n", R"("width":800)"},
        {"width=800px\nheight=\nwidth=1234567890\n", R"("height":1080,)"},
        {"width=800px\nheight=\nwidth=1234567890\n", R"("width":1920)"},
        {"width=800 # wide\n", R"("width":1920)"},
        {"width=12\r\nheight=999999999\r\n", R"("height":16384,)"},
        {"width=12\r\n", R"("width":320)"},
        {"vsync=TRUE\nwidescreen=1\n", R"("vsync":false,"widescreen":true)"},
        {"vsync=true\nwidescreen=no\n", R"("vsync":true,"widescreen":false)"},
        {"# width=640\nwidth\ntarget_fps=9\n", R"("target_fps":15,"vsync":true,"widescreen":true,"width":1920)"},
        {"WIDTH=640\n", R"("width":1920)"},
        {"rom_path = game.cue \n", R"("disc1_path":"game.cue","disc2_path":"","id":"K2AV","rom_path":"game.cue")"},
        {"disc1_path=d1.cue\ndisc2_path=d2.cue\nactive_disc=2\n",
         R"({"active_disc":2,"disc1_path":"d1.cue","disc2_path":"d2.cue","id":"K2AV","rom_path":"d1.cue")"},
        {"active_disc=3\n", R"({"active_disc":2,)"},
        {"turbo_multiplier=9\n", R"("toggle_dash":true,"turbo_speed":4})"},
        {"turbo_multiplier=x\n", R"("toggle_dash":true,"turbo_speed":3})"},
        {"stick_deadzone=abc\nmouse_sensitivity=0\n", R"("mouse_sensitivity":0.100000001,"name":"Keyboard & Mouse","stick_deadzone":0)"},
        {"stick_deadzone=0.5xyz\nmouse_sensitivity=+2.5\n", R"("mouse_sensitivity":2.5,"name":"Keyboard & Mouse","stick_deadzone":0.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HubSettings settings;
        // Later lines override earlier ones for the same key. In the repeated text, the ten-digit
        // width still leaves 1920, while the nine-digit height 999999999 further down is clamped
        // to 16384.
        parseLegacyConfig(c.text, settings);
        const std::string written = hubSettingsToJson(settings).dump();
        EXPECT_NE(written.find(c.expect), std::string::npos) << written;
    }
    // Only a line that is not a comment and has a key, an '=' and a value counts. A commented
    // assignment, a section header, or JSON with no '=' gives false.
    EXPECT_TRUE(hasLegacyConfigLines("\n# note\nwidth=1\n"));
    EXPECT_FALSE(hasLegacyConfigLines("\n# a=b\n[section]\n"));
    EXPECT_FALSE(hasLegacyConfigLines("x{\"video\": {\"width\": 800}}"));
}

TEST(HubSettings, Helpers) {
    // trimWhitespace strips spaces, tabs, CR and LF from both ends only.
    EXPECT_EQ(trimWhitespace(" \t\r\n"), "");
    EXPECT_EQ(trimWhitespace("\ta b \r\n"), "a b");
    // With integer bounds the value is truncated toward zero and then clamped: 5.9 gives 5 and
    // -0.5 gives 0. NaN gives the lower bound, 3. Float bounds keep the fraction.
    EXPECT_EQ(clampToRange(5.9, int64_t{1}, int64_t{8}), 5.0);
    EXPECT_EQ(clampToRange(-0.5, int64_t{0}, int64_t{8}), 0.0);
    EXPECT_EQ(clampToRange(std::nan(""), int64_t{3}, int64_t{8}), 3.0);
    EXPECT_EQ(clampToRange(1.9, 1.0f, 2.0f), 1.9f);
    // Preferences match only the lower-case names, so "Auto" yields an empty optional.
    EXPECT_EQ(parseDevicePreference("playstation"), DevicePreference::PlayStation);
    EXPECT_FALSE(parseDevicePreference("Auto"));
}

}  // namespace
}  // namespace zevrik
