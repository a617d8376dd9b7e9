/*
 * Checks the text-speed option of mods. It covers parsing a speed name, reading the "gameplay"
 * object of one manifest, choosing one speed over a whole mods folder, warning about bad options
 * per mod, and turning a speed into a memory patch for a known disc. Mod folders are built in a
 * temporary directory with makeMod, and standard output is captured so warning lines can be
 * counted or kept out of the test log.
 */
#include "core/mods/text_speed.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// Both messages are expected word for word from readGameplayOptions, and again after "mod <name>:
// " in the warnings of readModTextSpeed.
constexpr const char* kBadSpeed = "gameplay.text_speed must be \"normal\", \"fast\" or \"instant\"";
constexpr const char* kNotObject = "\"gameplay\" must be an object";

// Names match without regard to case but with no trimming, so " fast" and "instant " fail, and the
// digit "2" fails although Instant is value 2. A failed parse leaves the output untouched, which
// is why speed starts at Fast.
TEST(TextSpeedTest, ParsesAndNamesSpeeds) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"normal", 0}, {"fast", 1}, {"instant", 2}, {"FAST", 1}, {"InStAnT", 2}, {"Normal", 0},
        {"", -1},      {" fast", -1}, {"instant ", -1}, {"quick", -1}, {"2", -1}, {"fastest", -1}};
    for (const auto& [text, value] : cases) {
        TextSpeed speed = TextSpeed::Fast;
        EXPECT_EQ(parseTextSpeed(text, speed), value >= 0) << text;
        // The integer column is cast to the enum, so this also pins the order Normal, Fast,
        // Instant as 0, 1, 2.
        EXPECT_EQ(speed, value >= 0 ? static_cast<TextSpeed>(value) : TextSpeed::Fast) << text;
    }
    EXPECT_EQ(textSpeedName(TextSpeed::Normal), "normal");
    EXPECT_EQ(textSpeedName(TextSpeed::Fast), "fast");
    EXPECT_EQ(textSpeedName(TextSpeed::Instant), "instant");
    // Out-of-range values on either side are named "normal".
    EXPECT_EQ(textSpeedName(static_cast<TextSpeed>(7)), "normal");
    EXPECT_EQ(textSpeedName(static_cast<TextSpeed>(-1)), "normal");
}

// A missing "gameplay" object or text_speed key succeeds and leaves speed alone. A text_speed that
// is not one of the three names, a number included, gives kBadSpeed, and a non-object "gameplay"
// gives kNotObject. Every failure leaves speed at its starting Instant.
TEST(TextSpeedTest, ReadsGameplayOptions) {
    struct Case {
        const char* text;
        bool ok;
        TextSpeed speed;    // starting from Instant
        const char* error;  // null: any parser message
    };
    const std::vector<Case> cases = {
        {R"({})", true, TextSpeed::Instant, ""},
        {R"({"gameplay": {}})", true, TextSpeed::Instant, ""},
        {R"({"gameplay": {"other": 1}})", true, TextSpeed::Instant, ""},
        {R"({"gameplay": {"text_speed": "FAST"}})", true, TextSpeed::Fast, ""},
        {R"({"gameplay": {"text_speed": "normal"}})", true, TextSpeed::Normal, ""},
        {R"({"gameplay": {"text_speed": "instant "}})", false, TextSpeed::Instant, kBadSpeed},
        {R"({"gameplay": {"text_speed": 2}})", false, TextSpeed::Instant, kBadSpeed},
        {R"({"gameplay": []})", false, TextSpeed::Instant, kNotObject},
        {R"({"gameplay": "fast"})", false, TextSpeed::Instant, kNotObject},
        {R"([])", false, TextSpeed::Instant, "manifest is not a JSON object"},
        {R"({"gameplay": )", false, TextSpeed::Instant, nullptr},
    };
    for (const Case& c : cases) {
        TextSpeed speed = TextSpeed::Instant;
        std::string error;
        EXPECT_EQ(readGameplayOptions(c.text, speed, &error), c.ok) << c.text;
        EXPECT_EQ(speed, c.speed) << c.text;
        // Successful cases expect an empty message, so success writes nothing into error.
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
        // The same call with a null error pointer must give the same result, so the message is
        // optional.
        EXPECT_EQ(readGameplayOptions(c.text, speed, nullptr), c.ok) << c.text;
    }
}

// A null manifest gives a mod folder with no manifest.json at all.
void makeMod(const fs::path& mods, const std::string& name, const char* manifest) {
    fs::create_directories(mods / name);
    if (manifest) test::writeFile(mods / name / "manifest.json", std::string(manifest));
}

// With no mod setting a speed the answer is Normal. A higher priority wins even when it asks for
// Normal, and 2.5 outranks an unset priority. At equal priority mod a wins over b. A serial list
// naming another disc drops the mod, while "slus_094.27" still matches SLUS-09427. Mods with no
// manifest, bad JSON, no text_speed or an invalid one are passed over, so a lower priority such as
// -1 can still decide.
TEST(TextSpeedTest, ModsRequestBySpeedPriorityAndSerial) {
    struct Mod {
        const char* name;
        const char* manifest;
    };
    struct Case {
        std::vector<Mod> mods;
        TextSpeed speed;
    };
    const std::vector<Case> cases = {
        {{}, TextSpeed::Normal},
        {{{"a", R"({"gameplay": {"text_speed": "fast"}})"}, {"b", R"({"gameplay": {"text_speed": "instant"}})"}},
         TextSpeed::Fast},
        {{{"a", R"({"priority": 1, "gameplay": {"text_speed": "normal"}})"},
          {"b", R"({"gameplay": {"text_speed": "fast"}})"}},
         TextSpeed::Normal},
        {{{"a", R"({"gameplay": {"text_speed": "fast"}})"},
          {"b", R"({"priority": 2.5, "gameplay": {"text_speed": "instant"}})"}},
         TextSpeed::Instant},
        {{{"a", R"({"serial": ["SLPS-09562"], "gameplay": {"text_speed": "fast"}})"}}, TextSpeed::Normal},
        {{{"a", R"({"serial": ["slus_094.27"], "gameplay": {"text_speed": "fast"}})"}}, TextSpeed::Fast},
        {{{"a", nullptr}, {"b", "not json"}, {"c", R"({"priority": 9, "gameplay": {}})"},
          {"d", R"({"priority": -1, "gameplay": {"text_speed": "Instant"}})"}},
         TextSpeed::Instant},
        {{{"a", R"({"priority": 9, "gameplay": {"text_speed": "slow"}})"},
          {"b", R"({"priority": 8, "gameplay": ["fast"]})"},
          {"c", R"({"gameplay": {"text_speed": "fast"}})"}},
         TextSpeed::Fast},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        test::TempDir mods;
        for (const Mod& mod : cases[k].mods) makeMod(mods.path(), mod.name, mod.manifest);
        test::LogCapture log;
        EXPECT_EQ(readModTextSpeed(mods.path().string(), "SLUS-09427"), cases[k].speed) << "case " << k;
    }
    EXPECT_EQ(readModTextSpeed("/nonexistent/mods", "SLUS-09427"), TextSpeed::Normal);
}

TEST(TextSpeedTest, BadGameplayOptionsAreReportedPerMod) {
    test::TempDir mods;
    makeMod(mods.path(), "a", R"({"gameplay": {"text_speed": "slow"}})");
    makeMod(mods.path(), "b", R"({"gameplay": 3})");
    makeMod(mods.path(), "c", "[]");  // invalid manifest: no message
    test::LogCapture log;
    EXPECT_EQ(readModTextSpeed(mods.path().string(), ""), TextSpeed::Normal);
    // Each bad mod gets one warning, tagged GAMEPLAY and naming the mod. The manifest that is not
    // an object (c) is skipped without any message, so the total stays at two.
    EXPECT_EQ(log.count(std::string("[WARN ] [GAMEPLAY] mod a: ") + kBadSpeed + "\n"), 1u) << log.text();
    EXPECT_EQ(log.count(std::string("[WARN ] [GAMEPLAY] mod b: ") + kNotObject + "\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[WARN ]"), 2u);
}

// Each of the two known editions gets exactly one patch for Fast or Instant. It watches the
// edition's data word with watchNonZero set and expects the same four code bytes at the edition's
// code address. It then writes a four-byte value to that word whose first byte is 1 for Fast and 0
// for Instant. Normal needs no patch.
TEST(TextSpeedTest, BuildsPatchesForKnownEditions) {
    struct Case {
        const char* serial;
        uint32_t code;
        uint32_t word;
    };
    for (const Case& c : {Case{"SLUS-09427", 0x8001C734, 0x8007E634}, Case{"slps_095.62", 0x8001C6A0, 0x8007CF14}}) {
        for (const TextSpeed speed : {TextSpeed::Fast, TextSpeed::Instant}) {
            const std::vector<GameplayPatch> patches = buildTextSpeedPatches(c.serial, speed);
            ASSERT_EQ(patches.size(), 1u);
            const GameplayPatch& p = patches[0];
            EXPECT_EQ(p.name, speed == TextSpeed::Fast ? "text_speed=fast" : "text_speed=instant");
            EXPECT_EQ(p.watchAddress, c.word);
            EXPECT_EQ(p.watchNonZero, 1);
            ASSERT_EQ(p.expected.size(), 1u);
            EXPECT_EQ(p.expected[0].address, c.code);
            EXPECT_EQ(p.expected[0].bytes, (std::vector<uint8_t>{0x74, 0x00, 0xE6, 0xAC}));
            EXPECT_EQ(p.writeAddress, c.word);
            EXPECT_EQ(p.writeBytes, (std::vector<uint8_t>{speed == TextSpeed::Fast ? uint8_t{1} : uint8_t{0}, 0, 0, 0}));
        }
        EXPECT_TRUE(buildTextSpeedPatches(c.serial, TextSpeed::Normal).empty());
    }
    // Neighbouring serials and the truncated "SLUS-0942" give nothing, so a serial must match in
    // full, not as a prefix.
    for (const char* serial : {"", "SLPS-09563", "SLUS-09431", "SLUS-0942"}) {
        for (const TextSpeed speed : {TextSpeed::Normal, TextSpeed::Fast, TextSpeed::Instant}) {
            EXPECT_TRUE(buildTextSpeedPatches(serial, speed).empty()) << serial;
        }
    }
}

}  // namespace
}  // namespace zevrik
