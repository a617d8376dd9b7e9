/*
 * Checks the self-test layer three ways: runSelfTest's framing of one check into standard output,
 * standard error and an exit code; findSelfTest's lookup by whole option name together with the
 * --help listing; and the printed reports of real program runs made through runZevrik, with logger
 * lines filtered out before comparison.
 */
#include "cli/selftest/self_tests.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/cli_test_support.h"

namespace zevrik {
namespace {

using test::runZevrik;

// The body's result picks the outcome: an empty string passes, printing the pass line to out and
// returning 0; a non-empty string is the failure text, sent to err with code 1; a thrown exception
// is reported on err with the third argument in its prefix, so "Save" gives "Exception during Save
// test: ...".
TEST(SelfTests, FrameReportsPassFailureAndExceptions) {
    struct Case {
        std::function<std::string()> body;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {[] { return std::string(); }, 0, "[TEST] T\n[PASS] P\n", ""},
        {[] { return std::string("[FAIL] first check"); }, 1, "[TEST] T\n", "[FAIL] first check\n"},
        {[]() -> std::string { throw std::runtime_error("MemoryManager: unknown policy"); }, 1, "[TEST] T\n",
         "[FAIL] Exception during Save test: MemoryManager: unknown policy\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(runSelfTest("[TEST] T", "[PASS] P", "Save", c.body, out, err), c.code);
        // The heading line reaches out in every case, the failing ones included, so it is printed
        // before the body runs.
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(SelfTests, OptionsMatchOnlyWholeAndHelpListsThem) {
    const auto help = runZevrik("--help");
    for (const char* name : {"memory", "input", "load", "tim", "vag", "gpu", "bios", "gte", "exe", "spu", "str",
                             "engine", "window", "mdec", "renderer", "audio", "save", "portal", "performance"}) {
        const std::string option = std::string("--test-") + name;
        EXPECT_NE(findSelfTest(option), nullptr) << option;
        // The name must stand between two leading spaces and a trailing space in the help text, so
        // a listed longer option does not satisfy a shorter one.
        EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option;
    }
    // A prefix of "--test-memory" matches nothing: the lookup takes whole names only, and the
    // program then rejects the option with exit code 1.
    EXPECT_EQ(findSelfTest("--test-mem"), nullptr);
    const auto run = runZevrik("--test-mem");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Unknown option: --test-mem\n");
}

// Lines of a run's standard output that do not come from the logger.
std::string reportLines(const std::string& out) {
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line)) {
        // Logger lines are told apart by containing "] ["; report lines such as "[PASS] Memory
        // ..." have plain text after their bracket, so they are kept. A report line that itself
        // contained "] [" would be dropped.
        if (line.find("] [") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

TEST(SelfTests, ReportsOfRealRuns) {
    struct Case {
        const char* option;
        const char* report;
    };
    // The 4:3 renderer viewport follows from the 1080 height: 1080 * 4 / 3 = 1440 wide, centred in
    // 1920 at (1920 - 1440) / 2 = 240.
    const Case cases[] = {
        {"--test-memory",
         "[TEST] Memory Manager self-test...\n  Regions: 1\n  Total Allocated: 1280 bytes\n"
         "  Total Available: 2161408 bytes\n[PASS] Memory Manager self-test passed.\n"},
        {"--test-load",
         "[TEST] Disc & Executable Loader self-test...\n  - Format:      PS-X EXE\n  - Entry Point: 0x80010000\n"
         "  - Segments:    1\n[PASS] Disc & Loader self-test passed.\n"},
        {"--test-gte",
         "[TEST] PS1 GTE Geometry Transformation Engine self-test...\n  - GTE NCLIP cross product: 400\n"
         "  - GTE AVSZ3 average OTZ:   149\n[PASS] PS1 GTE self-test passed.\n"},
        {"--test-save",
         "[TEST] Modern & Virtual PS1 Save System self-test...\n  - PS1 128KB Virtual Memory Card: OK\n"
         "  - QuickSave Snapshot: 3146936 bytes\n[PASS] Save System self-test passed.\n"},
        {"--test-window",
         "[TEST] Window Context & GL Presentation pipeline self-test...\n"
         "  - Viewport Letterbox: 960x720 offset (160,0)\n[PASS] Window Context & GL Presentation self-test passed.\n"},
        {"--test-renderer",
         "[TEST] Renderer & Viewport Scaling self-test...\n  - Viewport (16:9 1080p): 1920x1080 at (0,0)\n"
         "  - Viewport (4:3 in 1080p): 1440x1080 (Pillarboxed at x=240)\n[PASS] Renderer self-test passed.\n"},
        {"--test-audio",
         "[TEST] Audio System self-test...\n  - BGM Effective Volume (Master 1.0 * BGM 0.5): 0.5\n"
         "[PASS] Audio System self-test passed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto run = runZevrik(c.option);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(reportLines(run.out), c.report);
        EXPECT_EQ(run.err.find("[FAIL]"), std::string::npos);
    }
}

}  // namespace
}  // namespace zevrik
