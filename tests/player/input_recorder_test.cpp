// The recorder's presses against the input-script reader of the core: what it
// writes is read back as the same presses.
#include "player/input_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/engine/input_script.h"
#include "core/engine/pad_buttons.h"

namespace zevrik {
namespace {

// The pad word over [from, to) of a run; later spans OR over earlier ones.
struct Span {
    uint64_t from;
    uint64_t to;
    uint16_t word;
};

uint16_t wordAt(const std::vector<Span>& spans, uint64_t frame) {
    uint16_t word = 0;
    for (const Span& s : spans) {
        if (frame >= s.from && frame < s.to) word |= s.word;
    }
    return word;
}

TEST(InputRecorderTest, PressesBecomeScriptLines) {
    struct Case {
        const char* name;
        std::vector<Span> spans;
        uint64_t frames;      // onFrame runs for frames 0 .. frames-1
        uint64_t flushAt;     // scriptText taken at this frame
        const char* expected;
    };
    const Case cases[] = {
        {"release in the word of frame 130", {{100, 130, kPadCross}}, 200, 200, "100 cross 30\n"},
        // Still held at the flush: listed up to the flush, in full at the end.
        {"held across the flush, at the flush", {{590, 620, kPadUp}}, 600, 600, "590 up 10\n"},
        {"held across the flush, at the end", {{590, 620, kPadUp}}, 1000, 1000, "590 up 30\n"},
        {"held to the end", {{990, 1000, kPadUp}}, 1000, 1000, "990 up 10\n"},
        {"two buttons in one frame, in bit order",
         {{7, 9, static_cast<uint16_t>(kPadCross | kPadStart)}}, 20, 20, "7 start 2\n7 cross 2\n"},
        {"ordered by start, not by release",
         {{10, 50, kPadSquare}, {20, 30, kPadSelect}}, 60, 60, "10 square 40\n20 select 10\n"},
        {"one button pressed twice", {{3, 4, kPadL1}, {6, 8, kPadL1}}, 10, 10, "3 l1 1\n6 l1 2\n"},
        {"nothing pressed", {}, 100, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRecorder recorder;
        for (uint64_t f = 0; f < c.frames; ++f) recorder.onFrame(f, wordAt(c.spans, f));
        const std::string text = recorder.scriptText(c.flushAt);
        EXPECT_EQ(text, c.expected);

        // The script plays back the same word in every frame.
        std::istringstream in(text);
        std::vector<ScriptedPress> presses;
        size_t line = 0;
        ASSERT_TRUE(parseInputScript(in, presses, line)) << line;
        for (uint64_t f = 0; f < c.flushAt; ++f) {
            ASSERT_EQ(activeScriptedButtons(presses, f), wordAt(c.spans, f)) << "frame " << f;
        }
    }
}

TEST(InputRecorderTest, AStateLoadEndsTheHeldPresses) {
    // Cross is held from frame 100; at frame 150 a state of frame 40 is
    // loaded and cross stays down until frame 60 of the restored run.
    InputRecorder recorder;
    for (uint64_t f = 0; f < 150; ++f) recorder.onFrame(f, f >= 100 ? kPadCross : 0);
    recorder.closeHeldPresses(150);
    for (uint64_t f = 40; f < 70; ++f) recorder.onFrame(f, f < 60 ? kPadCross : 0);
    EXPECT_EQ(recorder.scriptText(70), "40 cross 20\n100 cross 50\n");

    // A load right at the start of a press (no frame played yet) adds nothing,
    // and two loads in a row do not either.
    InputRecorder fresh;
    fresh.onFrame(10, kPadCircle);
    fresh.closeHeldPresses(10);
    fresh.closeHeldPresses(3);
    EXPECT_EQ(fresh.scriptText(5), "");
    fresh.onFrame(3, kPadCircle);
    EXPECT_EQ(fresh.scriptText(5), "3 circle 2\n");
}

TEST(InputRecorderTest, HeaderNamesDiscCardsAndReplayLength) {
    EXPECT_EQ(recordingHeader("SLUS-09427", "2026-01-02 03:04:05", "/c/one.mcd", "", 600),
              "# zevrik_sdl --record-input: disc SLUS-09427, 2026-01-02 03:04:05, memcard1 /c/one.mcd, memcard2 none\n"
              "# replay: zevrik --boot <cue> --input-script <this file> --max-frames 600\n");
    EXPECT_EQ(recordingHeader("", "t", "", "", 1000),
              "# zevrik_sdl --record-input: disc (unrecognized), t, memcard1 none, memcard2 none\n"
              "# replay: zevrik --boot <cue> --input-script <this file> --max-frames 1000\n");
}

// Card paths with line ends in them: the header stays two comment lines and
// the recording reads back as an input script with only its presses.
TEST(InputRecorderTest, HeaderWithLineEndsInACardPathStillParses) {
    const std::string cards[] = {"/c/one\n3 cross 2.mcd", "/c/one\r\n5 start.mcd", "/c/a\rb\n\nc.mcd"};
    for (const std::string& card : cards) {
        const std::string header = recordingHeader("", "t", card, card, 10);
        const std::string text = header + "7 circle 2\n";
        EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 2) << header;
        EXPECT_EQ(header.find('\r'), std::string::npos) << header;
        std::istringstream in(text);
        std::vector<ScriptedPress> presses;
        size_t line = 0;
        ASSERT_TRUE(parseInputScript(in, presses, line)) << text;
        ASSERT_EQ(presses.size(), 1u) << text;
        EXPECT_EQ(presses[0].startFrame, 7u);
    }
    EXPECT_NE(recordingHeader("", "t", "/c/a\nb.mcd", "", 1).find("memcard1 /c/a\\nb.mcd, "), std::string::npos);
}

}  // namespace
}  // namespace zevrik
