// The harness options: a table of command lines and the records they give.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cli/harness/boot_options.h"
#include "core/engine/input_script.h"
#include "core/engine/pad_buttons.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

std::vector<std::string> argsOf(std::initializer_list<std::string> tail) {
    std::vector<std::string> args{"zevrik", "--boot", "game.cue"};
    args.insert(args.end(), tail);
    return args;
}

uint16_t buttonMask(const char* name) {
    ScriptedPress press;
    EXPECT_TRUE(parseScriptToken(std::string(name) + "@0", press)) << name;
    return press.buttons;
}

bool samePresses(const std::vector<ScriptedPress>& a, const std::vector<ScriptedPress>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].buttons != b[i].buttons || a[i].startFrame != b[i].startFrame ||
            a[i].holdFrames != b[i].holdFrames)
            return false;
    }
    return true;
}

TEST(BootOptions, DefaultsWithoutHarnessOptions) {
    BootOptions options;
    std::string trace;
    std::ostringstream err;
    ASSERT_TRUE(parseBootOptions(argsOf({}), options, &trace, err));
    EXPECT_EQ(options.maxFrames, 600u);
    EXPECT_EQ(options.every, 60u);
    EXPECT_TRUE(options.dumpRam.empty() && options.dumpVram.empty() && options.dumpFrames.empty() &&
                options.dumpAudio.empty() && options.dumpRamAtLoads.empty());
    EXPECT_TRUE(options.presses.empty());
    EXPECT_TRUE(options.watchPcs.empty());
    EXPECT_EQ(options.widescreenWidth, 4);
    EXPECT_EQ(options.widescreenHeight, 3);
    EXPECT_EQ(options.recompQuantum, 1u);
    EXPECT_EQ(options.saveStateAt, 0u);
    EXPECT_FALSE(options.stopAtFirstLoad || options.recomp || options.eagerDevices);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(err.str(), "");
}

TEST(BootOptions, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const BootOptions&, const std::string& trace)> check;
    };
    const uint16_t cross = buttonMask("cross");
    const uint16_t start = buttonMask("start");
    const Case cases[] = {
        {argsOf({"--max-frames", "100"}), [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, 100u); }},
        {{"zevrik", "--max-frames", "100", "--boot", "game.cue"},
         [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, 100u); }},
        {argsOf({"--max-frames", "lots"}), [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, 0u); }},
        {argsOf({"--max-frames", "12abc"}), [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, 12u); }},
        {argsOf({"--max-frames", "99999999999999999999999"}),
         [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, UINT64_MAX); }},
        {argsOf({"--max-frames", "5", "--max-frames", "7"}), [](auto& o, auto&) { EXPECT_EQ(o.maxFrames, 7u); }},
        {argsOf({"--every", "0", "--dump-frames", "out"}),
         [](auto& o, auto&) {
             EXPECT_EQ(o.every, 0u);
             EXPECT_EQ(o.dumpFrames, "out");
         }},
        {argsOf({"--watch-pc", "80010000", "--watch-pc", "0x80010000", "--watch-pc", "1FFFFFFFF",
                 "--watch-pc", "zz"}),
         [](auto& o, auto&) {
             EXPECT_EQ(o.watchPcs, (std::vector<uint32_t>{0x80010000, 0x80010000, 0xFFFFFFFF, 0}));
         }},
        {argsOf({"--save-state-at"}), [](auto& o, auto&) {
             EXPECT_EQ(o.saveStateAt, 0u);
             EXPECT_EQ(o.saveStateFile, "");
         }},
        {argsOf({"--save-state-at", "10"}), [](auto& o, auto&) { EXPECT_EQ(o.saveStateAt, 0u); }},
        {argsOf({"--save-state-at", "10", "s.bin"}),
         [](auto& o, auto&) {
             EXPECT_EQ(o.saveStateAt, 10u);
             EXPECT_EQ(o.saveStateFile, "s.bin");
         }},
        // Values are also compared with the option names.
        {argsOf({"--dump-ram", "--recomp"}),
         [](auto& o, auto&) {
             EXPECT_EQ(o.dumpRam, "--recomp");
             EXPECT_TRUE(o.recomp);
         }},
        {argsOf({"--dump-ram-at-loads", "out", "--dump-vram", "v.png", "--dump-audio", "a.wav", "--mods", "m",
                 "--load-state", "l.bin", "--memcard1", "c1.mcd", "--memcard2", "c2.mcd", "--recomp-quantum",
                 "0", "--eager-devices", "--stop-at-first-load", "--trace-out", "t.jsonl"}),
         [](auto& o, auto& trace) {
             EXPECT_EQ(o.dumpRamAtLoads, "out");
             EXPECT_EQ(o.dumpVram, "v.png");
             EXPECT_EQ(o.dumpAudio, "a.wav");
             EXPECT_EQ(o.modsDir, "m");
             EXPECT_EQ(o.loadState, "l.bin");
             EXPECT_EQ(o.memoryCardPaths[0], "c1.mcd");
             EXPECT_EQ(o.memoryCardPaths[1], "c2.mcd");
             EXPECT_EQ(o.recompQuantum, 0u);
             EXPECT_TRUE(o.eagerDevices && o.stopAtFirstLoad);
             EXPECT_EQ(trace, "t.jsonl");
         }},
        // A value standing last is ignored.
        {argsOf({"--dump-ram"}), [](auto& o, auto&) { EXPECT_EQ(o.dumpRam, ""); }},
        {argsOf({"--press", "cross@10", "--press", "start@20+30"}),
         [cross, start](auto& o, auto&) {
             EXPECT_TRUE(samePresses(o.presses, {{cross, 10, 5}, {start, 20, 30}}));
         }},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        BootOptions options;
        std::string trace;
        std::ostringstream err;
        ASSERT_TRUE(parseBootOptions(c.args, options, &trace, err));
        EXPECT_EQ(err.str(), "");
        c.check(options, trace);
    }
}

TEST(BootOptions, Widescreen) {
    for (const char* good : {"16:9", "21:9", "4:3", "64:1", " 16: 9", "16:9x"}) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(parseWidescreen(good, w, h)) << good;
    }
    int32_t w = 0, h = 0;
    ASSERT_TRUE(parseWidescreen("21:9", w, h));
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 9);
    for (const char* bad : {"3:4", "65:36", "0:1", "16/9", "16:0", "", ":9", "16:", "-16:9", "4294967312:9"}) {
        BootOptions options;
        std::ostringstream err;
        EXPECT_FALSE(parseBootOptions(argsOf({"--widescreen", bad}), options, nullptr, err)) << bad;
        EXPECT_EQ(err.str(), "--widescreen needs W:H at least 4:3 (16:9, 21:9)\n");
        EXPECT_EQ(options.widescreenWidth, 4);
    }
}

TEST(BootOptions, PressesAndScriptsKeepCommandLineOrder) {
    test::TempDir dir;
    const std::string script = (dir / "input.txt").string();
    test::writeFile(script, std::string("# menu\n30 start\n40 cross 2\n"));
    BootOptions options;
    std::ostringstream err;
    ASSERT_TRUE(parseBootOptions(argsOf({"--press", "cross@10", "--input-script", script, "--press", "up@1+2"}),
                                 options, nullptr, err));
    EXPECT_TRUE(samePresses(options.presses, {{buttonMask("cross"), 10, 5},
                                              {buttonMask("start"), 30, 5},
                                              {buttonMask("cross"), 40, 2},
                                              {buttonMask("up"), 1, 2}}));
}

TEST(BootOptions, Errors) {
    test::TempDir dir;
    const std::string bad = (dir / "bad.txt").string();
    test::writeFile(bad, std::string("10 cross\n\n12 jump\n"));
    const std::string missing = (dir / "missing.txt").string();
    const std::string folder = dir.path().string();
    // One byte over the limit; the file is sparse and never read.
    const std::string huge = (dir / "huge.txt").string();
    test::writeFile(huge, std::string());
    std::filesystem::resize_file(huge, kMaxInputScriptBytes + 1);
    const std::string press =
        "--press needs <button>@<frame>[+<frames>] (button: up down left right cross circle square triangle l1 r1 "
        "l2 r2 start select)\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {argsOf({"--input-script", bad}),
         "--input-script " + bad + ": cannot read, or bad line 3 (want <frame> <button> [<hold>])\n"},
        {argsOf({"--input-script", missing}),
         "--input-script " + missing + ": cannot read, or bad line 0 (want <frame> <button> [<hold>])\n" +
             "--input-script " + missing + ": no such file\n"},
        {argsOf({"--input-script", folder}),
         "--input-script " + folder + ": cannot read, or bad line 0 (want <frame> <button> [<hold>])\n" +
             "--input-script " + folder + ": not a regular file\n"},
        {argsOf({"--input-script", huge}),
         "--input-script " + huge + ": cannot read, or bad line 0 (want <frame> <button> [<hold>])\n" +
             "--input-script " + huge + ": too large (16777217 bytes; an input script has at most 16777216 bytes, 16 MiB)\n"},
        {argsOf({"--press", "cross@"}), press},
        {argsOf({"--press", "@10"}), press},
        {argsOf({"--press", "jump@10"}), press},
        // The parse stops at the first error.
        {argsOf({"--press", "x@1", "--widescreen", "1:1"}), press},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        BootOptions options;
        std::ostringstream err;
        EXPECT_FALSE(parseBootOptions(c.args, options, nullptr, err));
        EXPECT_EQ(err.str(), c.message);
    }
}

}  // namespace
}  // namespace zevrik
