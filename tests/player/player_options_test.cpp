/*
 * Tests the player's command-line handling. A table of argument lists checks what parseCommandLine
 * accepts. Further checks cover how its fields are filled and which words become option values,
 * what parseAspect accepts and that it leaves its outputs untouched on failure, and the usage
 * text's first line and length. The local parse helper puts the program name in front, so each
 * case lists only the real arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/player_options.h"

namespace zevrik {
namespace {

// args is taken by value so that data() yields writable char pointers, which stay valid for the
// whole call, for the argv that parseCommandLine expects.
bool parse(std::vector<std::string> args, PlayerOptions& options) {
    args.insert(args.begin(), "zevrik_sdl");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
}

struct LineCase {
    std::vector<std::string> args;
    bool accepted;
};

TEST(PlayerCommandLine, AcceptsAndRefuses) {
    // Exactly one disc path is required. --interp accepts 0, 30, 90, 120, 240 and 480 but refuses
    // 45, 100, -60, 540 and numbers too large to hold. A resolution scale, including auto, is
    // refused together with the software renderer, while software with --interp alone is accepted.
    // --widescreen refuses 3:4, 0:1, 65:9 and trailing text.
    const std::vector<LineCase> cases = {
        {{}, false},
        {{"--stats"}, false},
        {{"disc.cue"}, true},
        {{"a.cue", "b.cue"}, false},
        {{"--stats", "disc.cue", "--hidden"}, true},
        {{"disc.cue", "--frames"}, false},
        {{"disc.cue", "--bogus", "1"}, false},
        {{"disc.cue", "--interp", "90"}, true},
        {{"disc.cue", "--interp", "120"}, true},
        {{"disc.cue", "--interp", "240"}, true},
        {{"disc.cue", "--interp", "30"}, true},
        {{"disc.cue", "--interp", "0"}, true},
        {{"disc.cue", "--interp", "45"}, false},
        {{"disc.cue", "--interp", "100"}, false},
        {{"disc.cue", "--interp", "-60"}, false},
        {{"disc.cue", "--interp", "480"}, true},
        {{"disc.cue", "--interp", "540"}, false},
        {{"disc.cue", "--interp", "6000000000000"}, false},
        {{"disc.cue", "--interp", "999999999960"}, false},
        {{"disc.cue", "--resolution-scale", "auto", "--renderer", "software"}, false},
        {{"disc.cue", "--resolution-scale", "auto"}, true},
        {{"disc.cue", "--resolution-scale", "6"}, true},
        {{"disc.cue", "--resolution-scale", "6", "--renderer", "gpu"}, true},
        {{"disc.cue", "--resolution-scale", "6", "--renderer", "software"}, false},
        {{"disc.cue", "--resolution-scale", "10"}, false},
        {{"disc.cue", "--resolution-scale", "4294967297"}, false},
        {{"disc.cue", "--renderer", "software", "--interp", "120", "--resolution-scale", "2"}, false},
        {{"disc.cue", "--renderer", "software", "--interp", "120"}, true},
        {{"disc.cue", "--renderer", "vulkan"}, false},
        {{"disc.cue", "--widescreen", "16:9"}, true},
        {{"disc.cue", "--widescreen", "21:9"}, true},
        {{"disc.cue", "--widescreen", "4:3"}, true},
        {{"disc.cue", "--widescreen", "off"}, true},
        {{"disc.cue", "--widescreen", "3:4"}, false},
        {{"disc.cue", "--widescreen", "16:9x"}, false},
        {{"disc.cue", "--widescreen", "0:1"}, false},
        {{"disc.cue", "--widescreen", "65:9"}, false},
        {{"disc.cue", "--window-scale", "0"}, false},
        {{"disc.cue", "--window-scale", "9"}, false},
        {{"disc.cue", "--window-scale", "8"}, true},
        {{"disc.cue", "--window-scale", "3x"}, false},
        {{"disc.cue", "--volume", "101"}, false},
        {{"disc.cue", "--volume", "-1"}, false},
        {{"disc.cue", "--volume", "0"}, true},
        {{"disc.cue", "--text-speed", "Fast"}, false},
        {{"disc.cue", "--text-speed", "instant"}, true},
        {{"disc.cue", "--window-mode", "borderless"}, true},
        {{"disc.cue", "--window-mode", "Fullscreen"}, false},
        {{"disc.cue", "--recomp-quantum", "0"}, false},
        {{"disc.cue", "--recomp-quantum", "7"}, true},
    };
    for (const LineCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        // Each case starts from a fresh PlayerOptions so that no field set by an earlier case
        // affects it. line only labels a failure.
        PlayerOptions options;
        EXPECT_EQ(parse(c.args, options), c.accepted) << line;
    }
}

TEST(PlayerCommandLine, FieldsAndValueTaking) {
    PlayerOptions o;
    o.mute = true;  // reset by the parse
    // A word starting with a dash is taken as an option, so the lone "disc" name is an unknown
    // option and the line is refused.
    ASSERT_TRUE(parse({"--frames", "--stats", "-disc-.cue"}, o) == false);  // "-disc-.cue" is an option
    // The first --frames consumes "--stats" as its value, so stats stays false. The later --frames
    // 600 then overrides it.
    ASSERT_TRUE(parse({"--frames", "--stats", "disc.bin", "--dump-dir", "d", "--dump-from", "10",
                       "--dump-to", "12", "--interp", "0", "--frames", "600", "--volume", "7"},
                      o));
    EXPECT_FALSE(o.stats);  // taken as the value of the first --frames
    EXPECT_EQ(o.discPath, "disc.bin");
    EXPECT_EQ(o.frames, 600u);  // the later occurrence wins
    EXPECT_EQ(o.dumpDir, "d");
    EXPECT_EQ(o.dumpFrom, 10u);
    EXPECT_EQ(o.dumpTo, 12u);
    EXPECT_TRUE(o.interpGiven);
    EXPECT_EQ(o.interp, 0);
    EXPECT_EQ(o.volume, 7);
    EXPECT_FALSE(o.mute);
    EXPECT_EQ(o.resolutionScale, 1u);
    EXPECT_FALSE(o.resolutionScaleGiven);

    // "auto" stores a resolution scale of 0 and marks it given. A non-number such as "abc" for
    // --frames yields 0, meaning no limit.
    ASSERT_TRUE(parse({"--resolution-scale", "auto", "x.cue", "--widescreen", " 16: 9", "--frames", "abc"}, o));
    EXPECT_EQ(o.resolutionScale, 0u);
    EXPECT_TRUE(o.resolutionScaleGiven);
    EXPECT_EQ(o.widescreen, " 16: 9");  // stored unchanged
    EXPECT_EQ(o.frames, 0u);           // not a number: no limit
}

TEST(PlayerCommandLine, ParseAspect) {
    int w = 1;
    int h = 1;
    EXPECT_TRUE(parseAspect("off", w, h));
    // w * 10 + h == 43 checks in one comparison that "off" gives 4:3.
    EXPECT_EQ(w * 10 + h, 43);
    EXPECT_TRUE(parseAspect("21:9", w, h));
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 9);
    // Empty parts, spaces, uppercase "OFF", square or taller ratios such as 4:4 and 64:65, and an
    // oversized number are all refused. Each refusal must leave w and h at the 21 and 9 of the
    // last success.
    for (const char* bad : {"", "16", "16:", ":9", "16:9 ", "16 :9", "64:65", "4:4", "99999999999:1", "OFF"}) {
        EXPECT_FALSE(parseAspect(bad, w, h)) << bad;
        EXPECT_EQ(w, 21);
        EXPECT_EQ(h, 9);
    }
    EXPECT_TRUE(parseAspect("64:48", w, h));
}

TEST(PlayerCommandLine, UsageText) {
    const std::string usage = playerUsageText();
    // rfind at position 0 checks that the text begins with the usage line. There are exactly 36
    // newlines, the last of them closing the text.
    EXPECT_EQ(usage.rfind("Usage: zevrik_sdl <disc.cue> [options]\n", 0), 0u);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 36);
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace zevrik
