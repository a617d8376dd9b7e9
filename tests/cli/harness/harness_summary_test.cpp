// Closing lines and the result of a harness run.

#include <gtest/gtest.h>

#include "cli/harness/harness_summary.h"

namespace zevrik {
namespace {

TEST(HarnessSummary, Lines) {
    EXPECT_EQ(formatUnimplementedCalls({}), " none");
    EXPECT_EQ(formatUnimplementedCalls({0xB012, 0xA03F, 0xC007}), " A3F B12 C07");
    EXPECT_EQ(wallTimeLine("P ", 1.25, 60), "P wall 1.25 s, 48.0 frames/s\n");
    EXPECT_EQ(wallTimeLine("P ", 0.0, 0), "P wall 0.00 s, 0.0 frames/s\n");

    // A default HarnessSummary has every counter at zero, and its stop reason is the frame-limit
    // one.
    HarnessSummary s;
    EXPECT_EQ(summaryLine("P ", s),
              "P STOP: frame limit or engine stopped; main=0 scene_loop=0 load_file calls=0 cd_read_start calls=0 "
              "polygon=0 image=0 key-on=0 bios_calls=0 unimplemented: none\n");
    // Setting firstLoadCompleted switches the stop reason to the first load_file_by_id. The true
    // flags print as 1, and the single unimplemented call prints without "none".
    s.firstLoadCompleted = s.mainReached = s.imageSeen = true;
    s.loadCalls = 3;
    s.cdReadCalls = 7;
    s.biosCalls = 1234;
    s.unimplementedCalls = {0xA03F};
    EXPECT_EQ(summaryLine("P ", s),
              "P STOP: first load_file_by_id completed; main=1 scene_loop=0 load_file calls=3 cd_read_start calls=7 "
              "polygon=0 image=1 key-on=0 bios_calls=1234 unimplemented: A3F\n");
}

// harnessResult returns 0 for a run that ended normally. It returns 2 when stopping at the first
// load was asked for but the load never completed. It returns 1 when any failure is recorded, and
// the last case shows that a failure wins over the unfinished first load.
TEST(HarnessSummary, ResultTable) {
    struct Case {
        bool stopAtFirstLoad, firstLoadCompleted;
        // Listed positionally; each of the three cases with one non-zero member is enough to make
        // the result 1.
        HarnessFailures failures;
        int result;
    };
    const Case cases[] = {
        {false, false, {}, 0},
        {true, true, {}, 0},
        {true, false, {}, 2},
        // A failure is never reported as success.
        {false, false, {true, 0, false}, 1},
        {false, false, {false, 1, false}, 1},
        {false, false, {false, 0, true}, 1},
        {true, false, {true, 0, false}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(harnessResult(c.stopAtFirstLoad, c.firstLoadCompleted, c.failures), c.result);
    }
}

}  // namespace
}  // namespace zevrik
