// The program's entry: action choice, version and usage texts, failures.

#include <gtest/gtest.h>

#include <regex>

#include "cli/command_line.h"
#include "cli_test_support.h"

namespace zevrik {
namespace {

using test::runZevrik;

TEST(CommandLine, VersionTextHasFiveLinesWithTheBuildStamp) {
    auto run = runZevrik("--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::regex form(
        "Zevrik - Native Launcher & Hub\nVersion: 0\\.2\\.0\nTarget Game: Kalidor 2: Ashen Verdict\n\n"
        "Build: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(run.out, form)) << run.out;
    EXPECT_EQ(run.out, versionText());
}

TEST(CommandLine, UsageTextNamesTheProgramAndItsSections) {
    auto run = runZevrik("--help");
    EXPECT_EQ(run.exitCode, 0);
    const std::string program = std::string(ZEVRIK_BINARY_DIR) + "/cli/zevrik";
    EXPECT_EQ(run.out.rfind("Usage: " + program + " [options]\n\nLauncher Options:\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("  --help             Show this help information\n\nComponent Self-Tests:\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("--save-state-at <N> <file>  write a save state at the end of frame N\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("--dump-frames <dir> --every N   display area PNG every N frames (dir must exist)\n"),
              std::string::npos);
    EXPECT_TRUE(run.out.ends_with("\n  --test-performance Run engine frametime benchmarks\n"));
    // One line per option line of the text, no more.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 62);
}

TEST(CommandLine, FirstActionWinsAndHarnessOptionsAreSteppedOver) {
    // --help stands after --boot: the harness runs (and fails on the missing disc).
    auto booted = runZevrik("--max-frames 5 --boot /nonexistent/disc.cue --help");
    EXPECT_EQ(booted.exitCode, 1);
    // The Engine logs its own reason first.
    EXPECT_TRUE(booted.err.ends_with("[ENGINE] Failed to open optical disc image: /nonexistent/disc.cue\n"
                                     "[BOOT] cannot boot /nonexistent/disc.cue\n"
                                     "[BOOT] cannot open /nonexistent/disc.cue: no such file\n"))
        << booted.err;
    EXPECT_EQ(booted.out.find("Usage:"), std::string::npos);

    // Values of harness options never count as the action, even when they
    // look like one.
    auto skipped = runZevrik("--dump-ram --version --help");
    EXPECT_EQ(skipped.exitCode, 0);
    EXPECT_EQ(skipped.out.rfind("Usage: ", 0), 0u);

    auto help = runZevrik("--help --boot game.cue");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST(CommandLine, FailuresAndUnknownOptions) {
    struct Case {
        const char* args;
        const char* err;
        bool usage;
    };
    const Case cases[] = {
        {"--trace-out", "--trace-out needs a file path\n", false},
        {"--boot", "--boot needs a disc image (.cue/.bin/.iso)\n", false},
        {"--help2", "Unknown option: --help2\n", true},
        {"--scanner", "Unknown option: --scanner\n", true},
        {"--max-frames 10 game.cue", "Unknown option: game.cue\n", true},
        {"--boot game.cue --widescreen 3:4", "--widescreen needs W:H at least 4:3 (16:9, 21:9)\n", false},
        {"--boot game.cue --press cross@", "--press needs <button>@<frame>[+<frames>] (button: up down left right "
                                           "cross circle square triangle l1 r1 l2 r2 start select)\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto run = runZevrik(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.rfind("Usage: ", 0) == 0, c.usage);
    }
}

TEST(CommandLine, NoActionShowsTheHubMenuAndLaunches) {
    for (const char* args : {"", "--save-state-at 10 s.bin"}) {
        SCOPED_TRACE(args);
        auto run = runZevrik(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind("\n=======================================================\n"
                                "            Zevrik - Game Launcher & Hub           \n",
                                0),
                  0u)
            << run.out;
        EXPECT_TRUE(run.out.ends_with("[Engine] Core startup complete.\n")) << run.out;
        EXPECT_EQ(run.out.find("Usage:"), std::string::npos);
    }
}

}  // namespace
}  // namespace zevrik
