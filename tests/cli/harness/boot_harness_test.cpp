// The harness run's set-up and failure paths, through the program on the
// demo disc: what it writes, what it leaves and what it returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cli/cli_test_support.h"

namespace zevrik {
namespace {

using test::contains;

std::string bootDemo(const std::string& options) {
    return std::string("--boot '") + ZEVRIK_DEMO_CUE + "' " + options;
}

TEST(BootHarness, SetUpFailuresAndFailedOutputsReturnOne) {
    test::TempDir dir;
    const std::string d = dir.path().string();
    std::filesystem::create_directory(dir / "folder");
    test::writeFile(dir / "short.mcd", std::string(100, 'x'));
    test::writeFile(dir / "junk.state", std::string("not a state"));

    struct Case {
        std::string options;
        std::string err;  // a line standard error must hold
        bool ran;         // the frame loop ran (its summary was written)
    };
    const Case cases[] = {
        {"--recomp", "[BOOT] --recomp: this build has no recompiled code (configure with "
                     "-DZVK_RECOMP_GENERATED_DIR=<dir outside the repo>)\n", false},
        {"--memcard2 '" + d + "/short.mcd'", "[BOOT] --memcard2: " + d + "/short.mcd: 100 bytes, a raw card image has "
                                             "131072\n", false},
        {"--load-state '" + d + "/missing.state'", "[BOOT] --load-state " + d + "/missing.state: no such file\n", false},
        {"--load-state '" + d + "/junk.state'", "[BOOT] --load-state " + d + "/junk.state: not a Zevrik save state\n",
         false},
        {"--load-state '" + d + "/folder'", "[BOOT] --load-state " + d + "/folder: not a regular file\n", false},
        {"--max-frames 2 --dump-frames '" + d + "/none' --every 1",
         "[BOOT] cannot write " + d + "/none/frame_000001.png\n", true},
        {"--max-frames 2 --dump-vram '" + d + "/folder'", "[BOOT] cannot write " + d + "/folder\n", true},
        {"--max-frames 2 --dump-ram /dev/full", "[BOOT] cannot write /dev/full\n", true},
        {"--max-frames 2 --dump-audio /dev/full", "[BOOT] cannot write /dev/full\n", true},
        {"--max-frames 2 --save-state-at 1 /dev/full", "[BOOT] cannot write /dev/full\n", true},
        // A trace that cannot be written is a lost output too.
        {"--max-frames 2 --trace-out /dev/full", "[ENGINE] Trace output /dev/full is incomplete: a write failed\n",
         true},
        {"--max-frames 2 --trace-out '" + d + "/folder'", "[ENGINE] Cannot open trace output " + d + "/folder\n",
         true},
        {"--max-frames 2 --input-script '" + d + "/folder'", "--input-script " + d + "/folder: cannot read", false},
    };
    for (const Case& c : cases) {
        auto run = test::runZevrik(bootDemo(c.options));
        EXPECT_EQ(run.exitCode, 1) << c.options << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.err, c.err)) << c.options << "\n" << run.err;
        EXPECT_EQ(contains(run.out, "STOP: "), c.ran) << c.options << "\n" << run.out;
    }
}

TEST(BootHarness, CardsAreCreatedAndAStopAtFirstLoadThatNeverComesReturnsTwo) {
    test::TempDir dir;
    const std::string card = (dir / "card1.mcd").string();
    auto run = test::runZevrik(bootDemo("--max-frames 3 --stop-at-first-load --memcard1 '" + card + "'"));
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "] STOP: frame limit or engine stopped; ")) << run.out;
    ASSERT_TRUE(std::filesystem::exists(card));
    EXPECT_EQ(std::filesystem::file_size(card), 131072u);

    // A limit of 0 runs no frame, yet reports the disc, the time and the summary.
    auto none = test::runZevrik(bootDemo("--max-frames 0"));
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_TRUE(contains(none.out, "[BOOT f=0 cyc=0] disc unknown entry pc=0x80010000 sp=0x801FFFF0\n"));
    EXPECT_TRUE(contains(none.out, "[BOOT f=0 cyc=0] wall "));
    EXPECT_TRUE(contains(none.out, "[BOOT f=0 cyc=0] STOP: frame limit or engine stopped; main=0"));
    EXPECT_FALSE(contains(none.out, "display on"));
}

TEST(BootHarness, TraceOutGoesToTheEngine) {
    test::TempDir dir;
    const std::string trace = (dir / "t.jsonl").string();
    auto run = test::runZevrik("--trace-out '" + trace + "' " + bootDemo("--max-frames 2"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto bytes = test::readFile(trace);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(contains(text, "vsync")) << text.substr(0, 200);
    EXPECT_TRUE(contains(text, "quit")) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
}

#ifndef _WIN32
// A state saved earlier survives a later save that fails half way, as on a
// full disk (here the process's file-size limit fails the write the same
// way): it is still there, whole, and loads. A pipe of that name is refused
// at once, not waited on.
TEST(BootHarness, AFailedStateSaveKeepsTheEarlierState) {
    test::TempDir dir;
    const std::string state = (dir / "run.state").string();
    auto run = test::runZevrik(bootDemo("--max-frames 2 --save-state-at 1 " + test::quoted(state)));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> saved = test::readFile(state);
    ASSERT_GT(saved.size(), 1u << 20);

    // At most 1 MiB per file (2048 blocks of 512 bytes); with the limit's
    // signal ignored, the write past it fails.
    const std::string limited = "trap '' XFSZ; ulimit -f 2048; exec " +
                                test::quoted(test::builtProgram("cli/zevrik").string()) + " " +
                                bootDemo("--max-frames 3 --save-state-at 2 " + test::quoted(state));
    run = test::runProgram("/bin/sh", "-c " + test::quoted(limited), dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "[BOOT] cannot write " + state + "\n")) << run.err;
    EXPECT_TRUE(test::readFile(state) == saved);
    EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));
    run = test::runZevrik(bootDemo("--max-frames 2 --load-state " + test::quoted(state)));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "[BOOT] loaded state " + state + " at frame 1\n")) << run.out;

    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(test::runCommand("mkfifo " + test::quoted(pipe)), 0);
    run = test::runProgram(test::builtProgram("cli/zevrik"),
                           bootDemo("--max-frames 2 --save-state-at 1 " + test::quoted(pipe)), dir.path(), "", "", 60);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "[BOOT] cannot write " + pipe + "\n")) << run.err;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}
#endif

// The Engine's shutdown line ends a run once, not again at process exit.
TEST(BootHarness, TheShutdownLineComesOnce) {
    auto run = test::runZevrik(bootDemo("--max-frames 2"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "[ENGINE] Zevrik Core Engine shutdown.";
    const size_t first = run.out.find(line);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zevrik
