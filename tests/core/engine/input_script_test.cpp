/*
 * Tests the input-script pipeline: whole scripts and single tokens parsed into ScriptedPress
 * values, script files read from disk, the frames during which a press is active, and the pad word
 * built from scripted presses, live buttons and host actions. A script line has the form "frame
 * button [hold]", and a token has the form "button@frame[+hold]". In both forms the hold defaults
 * to 5 when it is left out. On success, the line counter ends one past the last line read. On
 * failure, it names the line that was refused.
 */
#include "core/engine/input_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "core/engine/pad_word.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// Largest frame number, used to probe the top of the frame range and the first value that
// overflows it.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Compares the three fields a successful parse fills, which is all these tests check.
bool samePress(const ScriptedPress& a, const ScriptedPress& b) {
    return a.buttons == b.buttons && a.startFrame == b.startFrame && a.holdFrames == b.holdFrames;
}

TEST(InputScriptTest, OneLineScripts) {
    struct Case {
        const char* text;
        std::optional<ScriptedPress> press;  // nullopt: the line is refused
    };
    // Names are case-sensitive ("Cross" is refused), a sign is refused ("+3", "-1"), and one past
    // kMax ("...616") is refused. Tabs, a trailing carriage return and a "#" comment are accepted.
    const Case cases[] = {
        {"120 cross", ScriptedPress{0x4000, 120, 5}},
        {"120 cross 30", ScriptedPress{0x4000, 120, 30}},
        {"120 cross   # comment 5", ScriptedPress{0x4000, 120, 5}},
        {"\t0\tselect\t1\r", ScriptedPress{0x0001, 0, 1}},
        {"7 square 0", ScriptedPress{0x8000, 7, 0}},
        {"18446744073709551615 start", ScriptedPress{0x0008, kMax, 5}},
        {"120 Cross", std::nullopt},
        {"120", std::nullopt},
        {"cross@120", std::nullopt},
        {"120 cross 30 1", std::nullopt},
        {"12x cross", std::nullopt},
        {"abc cross", std::nullopt},
        {"120 cross 3a", std::nullopt},
        {"120 cross +3", std::nullopt},
        {"-1 cross", std::nullopt},
        {"18446744073709551616 cross", std::nullopt},
        {"120 cross@5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        std::vector<ScriptedPress> presses;
        // Each case is a single line, so a success leaves line at 2 and a refusal leaves it at 1.
        size_t line = 0;
        const bool ok = parseInputScript(in, presses, line);
        EXPECT_EQ(ok, c.press.has_value());
        if (c.press) {
            ASSERT_EQ(presses.size(), 1u);
            EXPECT_TRUE(samePress(presses[0], *c.press));
            EXPECT_EQ(line, 2u);
        } else {
            EXPECT_TRUE(presses.empty());
            EXPECT_EQ(line, 1u);
        }
    }
}

TEST(InputScriptTest, EveryButtonNameGivesItsBit) {
    // The index into padButtonNames is the bit that the name sets, so entry 3 must give 1u << 3.
    for (size_t bit = 0; bit < padButtonNames.size(); ++bit) {
        ScriptedPress press;
        ASSERT_TRUE(parseScriptToken(std::string(padButtonNames[bit]) + "@3", press));
        EXPECT_EQ(press.buttons, 1u << bit);
    }
}

TEST(InputScriptTest, FailureNamesTheLineAndKeepsEarlierPresses) {
    std::istringstream in("# recorded\n10 start\n\n   \t# nothing\n20 up 2\n30 down x\n40 left\n");
    // The existing press stays at index 0, and parsed presses are appended after it.
    std::vector<ScriptedPress> presses{{0x0001, 1, 1}};
    size_t line = 0;
    EXPECT_FALSE(parseInputScript(in, presses, line));
    EXPECT_EQ(line, 6u);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_TRUE(samePress(presses[1], {0x0008, 10, 5}));
    EXPECT_TRUE(samePress(presses[2], {0x0010, 20, 2}));

    // The lines end in CRLF, and the last line has no newline. Three lines read leave line at 4.
    std::istringstream whole("10 start\r\n20 up 2\r\n# end");
    presses.clear();
    EXPECT_TRUE(parseInputScript(whole, presses, line));
    EXPECT_EQ(line, 4u);
    EXPECT_EQ(presses.size(), 2u);
}

TEST(InputScriptTest, Tokens) {
    struct Case {
        const char* token;
        std::optional<ScriptedPress> press;
    };
    const Case cases[] = {
        {"cross@120", ScriptedPress{0x4000, 120, 5}},
        {"cross@120+0", ScriptedPress{0x4000, 120, 0}},
        {"l1@0+99", ScriptedPress{0x0400, 0, 99}},
        {"", std::nullopt},
        {"cross", std::nullopt},
        {"@5", std::nullopt},
        {"cross@", std::nullopt},
        {"cross@5+", std::nullopt},
        {"cross@5+2x", std::nullopt},
        {"cross@5@6", std::nullopt},
        {"x@5", std::nullopt},
        {"cross@ 5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Starts with junk values, so a success must overwrite all three fields.
        ScriptedPress press{0x1234, 77, 88};
        EXPECT_EQ(parseScriptToken(c.token, press), c.press.has_value());
        if (c.press) {
            EXPECT_TRUE(samePress(press, *c.press));
        }
    }
}

TEST(PadWordTest, ScriptedPressesAreHeldForTheirFrames) {
    // A press is active from startFrame for holdFrames frames. Start at 10 with a hold of 5 covers
    // frames 10 to 14, and frame 15 is clear.
    const std::vector<ScriptedPress> presses = {
        {kPadStart, 10, 5},
        {kPadCross, 12, 0},           // never active
        {kPadSquare, kMax - 2, 10},  // would end past the counter's range
    };
    struct Case {
        uint64_t frame;
        uint16_t buttons;
    };
    // The square press stays active up to kMax even though 10 frames would overflow, and it does
    // not wrap around to frame 0.
    const Case cases[] = {
        {9, 0}, {10, kPadStart}, {12, kPadStart}, {14, kPadStart}, {15, 0},
        {0, 0}, {kMax - 3, 0}, {kMax - 2, kPadSquare}, {kMax, kPadSquare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(activeScriptedButtons(presses, c.frame), c.buttons);
    }
}

TEST(PadWordTest, CombinesScriptLiveButtonsAndActions) {
    const std::vector<ScriptedPress> presses = {{kPadStart, 0, 5}};
    InputState input;
    // Without action bits the word is the presses and the live buttons.
    EXPECT_EQ(composePadWord(presses, 2, kPadL2, &input), kPadStart | kPadL2);
    // A null InputState contributes no actions. Frame 5 is already past the start press's frames 0
    // to 4.
    EXPECT_EQ(composePadWord(presses, 5, kPadL2, nullptr), kPadL2);

    // The actions vector is indexed by action number, and confirm maps to cross.
    input.actions.assign(hostActionNames.size(), false);
    input.actions[kActionConfirm] = true;
    EXPECT_EQ(composePadWord({}, 0, 0, &input), kPadCross);

    // Actions without a pad button add nothing.
    input.actions.assign(hostActionNames.size(), true);
    // Clearing every action listed in padActionTable leaves only unbound actions set, so the word
    // is 0.
    for (const PadActionBinding& b : padActionTable) input.actions[static_cast<size_t>(b.action)] = false;
    EXPECT_EQ(composePadWord({}, 0, 0, &input), 0);

    input.actions.assign(hostActionNames.size(), true);
    // With every action set, the word is the OR of all pad bits bound in padActionTable.
    EXPECT_EQ(composePadWord({}, 0, 0, &input), 0xFCF0);

    // An action beyond the bit set is not set.
    input.actions.assign(kActionMoveLeft, true);
    EXPECT_EQ(composePadWord({}, 0, 0, &input), kPadUp | kPadDown);
    EXPECT_FALSE(input.test(-1));
    EXPECT_FALSE(input.test(kActionMoveLeft));
    EXPECT_TRUE(input.test(kActionMoveDown));
}

TEST(PadWordTest, InputStateIsOneObject) {
    // instance() returns the same object on each call, and turbo is not set on it.
    EXPECT_EQ(&InputState::instance(), &InputState::instance());
    EXPECT_FALSE(InputState::instance().test(kActionTurbo));
}

}  // namespace
}  // namespace zevrik

namespace zevrik {
namespace {

// Script files: a regular file is read line by line; a folder, a device or
// a file too large is refused with line 0, as both programs report it.
TEST(InputScriptTest, ScriptFilesThatAreNoScript) {
    test::TempDir dir;
    test::writeFile(dir / "good.txt", std::string("10 cross\n# c\n12 circle 3\n"));
    test::writeFile(dir / "bad.txt", std::string("10 cross\n12 jump\n"));
    std::filesystem::create_directories(dir / "folder");
    {
        // Seeking to kMaxInputScriptBytes and writing one byte makes the file one byte over the
        // limit without filling it.
        std::ofstream huge(dir / "huge.txt", std::ios::binary);
        huge.seekp(static_cast<std::streamoff>(kMaxInputScriptBytes));
        huge.put('\n');
    }
    struct Case {
        std::string path;
        bool ok;
        size_t line;
        size_t presses;
    };
    std::vector<Case> cases = {
        {(dir / "good.txt").string(), true, 4, 2},     {(dir / "bad.txt").string(), false, 2, 1},
        {(dir / "missing.txt").string(), false, 0, 0}, {(dir / "folder").string(), false, 0, 0},
        {(dir / "huge.txt").string(), false, 0, 0},
    };
#ifndef _WIN32
    // A character device is refused like the folder.
    cases.push_back({"/dev/zero", false, 0, 0});
#endif
    for (const Case& c : cases) {
        std::vector<ScriptedPress> presses;
        // Starts at 99 so each case proves that line is overwritten, including to 0 on refusal.
        size_t line = 99;
        EXPECT_EQ(readInputScriptFile(c.path, presses, line), c.ok) << c.path;
        EXPECT_EQ(line, c.line) << c.path;
        EXPECT_EQ(presses.size(), c.presses) << c.path;
    }
}

}  // namespace
}  // namespace zevrik
