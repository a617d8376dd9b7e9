// Files that are not regular where zevrik expects one: each action that
// reads a file refuses it at once and says why. A reader that waited on a
// pipe would hang the run; the time limit of these runs turns that into a
// failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/odd_files.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

using test::quoted;

// Far longer than a refused start takes, even with sanitizers.
constexpr int kSecondsLimit = 20;

test::ProgramRun runZevrikIn(const test::TempDir& dir, const std::string& arguments) {
    return test::runProgram(test::builtProgram("cli/zevrik"), arguments, dir.path(), "", "", kSecondsLimit);
}

TEST(OddFiles, DiscImagesThatAreNotRegularFilesAreRefusedWithTheReason) {
    test::TempDir dir;
    struct Case {
        std::string disc;  // given to --boot
        std::string file;  // the file that is refused
    };
    std::vector<Case> cases;
    for (const test::OddFileCase& odd : test::oddFileCases()) {
        const std::string stem = (dir / odd.name).string();
        test::makeOddFile(stem + ".iso", odd.kind);
        test::makeOddFile(stem + " sheet.cue", odd.kind);
        test::makeOddFile(stem + ".bin", odd.kind);
        test::writeFile(stem + ".cue", "FILE \"" + std::string(odd.name) + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n");
        cases.push_back({stem + ".iso", stem + ".iso"});
        cases.push_back({stem + " sheet.cue", stem + " sheet.cue"});
        cases.push_back({stem + ".cue", stem + ".bin"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        const test::ProgramRun run = runZevrikIn(dir, "--boot " + quoted(c.disc) + " --max-frames 5");
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(run.err.ends_with("[BOOT] cannot boot " + c.disc + "\n[BOOT] cannot open " + c.file +
                                      ": not a regular file\n"))
            << run.err;
    }
}

#ifndef _WIN32
TEST(OddFiles, PipesGivenToThePortalAndTheHarnessNeverBlock) {
    test::TempDir dir;
    const std::string pipe = (dir / "game.iso").string();
    test::makeOddFile(pipe, test::OddFile::Pipe);

    test::ProgramRun run = runZevrikIn(dir, "--verify-disc " + quoted(pipe));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "Disc Inspection: " + pipe +
                           "\n  - Verified: NO\n  - Boot Executable: N/A\n  - Volume Label: N/A\n  - Files Count: 0\n");

    run = runZevrikIn(dir, "--disc1 " + quoted(pipe));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[Portal] Linked Disc 1: " + pipe + "\n");

    // The files a harness run reads besides the disc.
    const std::string disc = quoted(ZEVRIK_DEMO_CUE);
    for (const char* option : {"--load-state", "--memcard1", "--input-script"}) {
        SCOPED_TRACE(option);
        run = runZevrikIn(dir, "--boot " + disc + " --max-frames 5 " + option + " " + quoted(pipe));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(pipe + ": not a regular file"), std::string::npos) << run.err;
    }
}
#endif

}  // namespace
}  // namespace zevrik
