// The recompiled-code report from made-up counters.
#include <gtest/gtest.h>

#include "cli/harness/recomp_report.h"

namespace zevrik {
namespace {

// The total of the instruction counters is 750 + 125 + 125 + 0 = 1000, so native prints as 75.0%
// and each interpreted share as 12.5%.
TEST(RecompReport, SixLinesWithSharesSortedListsAndNone) {
    RecompStats s;
    // The live modules keep their given order ("main,lib", not sorted). The waiting modules appear
    // only as a count.
    s.liveAtBoot = {"main", "lib"};
    s.waitingAtBoot = {"ov1", "ov2", "ov3"};
    s.nativeEntries = 10;
    s.serviceStops = 4;
    s.dispatchMisses = 2;
    s.blockedEntries = 1;
    s.hleCallsFromNative = 7;
    s.overlayLoads = 3;
    s.hashMismatches = 1;
    // Overlay loads are listed sorted by module name, so ovA (2 loads) comes before ovB (1 load).
    s.loadsByModule = {{"ovB", 1}, {"ovA", 2}};
    s.nativeInstructions = 750;
    s.interpretedResident = 125;
    s.interpretedOther = 125;
    // Fourteen PCs with counts cycling 100, 101, 102. The report keeps only twelve, ordered by
    // count descending and then by address: all four at 102, all five at 101, and the first three
    // at 100. That drops 0x80010024 and 0x80010030.
    for (uint32_t i = 0; i < 14; ++i) s.handBackPcs[0x80010000 + 4 * i] = 100 + (i % 3);
    // Each slot counts one word from interpretedPcBase, so index 3 is 0x8000000C and index 5 is
    // 0x80000014. Slots at zero are left out, and the higher count (11) is printed first.
    s.interpretedPcCounts.assign(8, 0);
    s.interpretedPcBase = 0x80000000;
    s.interpretedPcCounts[3] = 9;
    s.interpretedPcCounts[5] = 11;

    // The second argument shows up only as the "quantum" at the end of the first line.
    const std::string text = recompReport(s, 16);
    EXPECT_EQ(text,
              "[RECOMP] modules live at boot: main,lib; 3 more waiting for their code (overlays), quantum 16\n"
              "[RECOMP] native entries 10, service stops 4, hand-backs 6, dispatch misses 2, blocked entries 1, "
              "HLE calls from native 7\n"
              "[RECOMP] overlay modules loaded 3 times (1 hash mismatches, 0 retired by writes): ovAx2 ovBx1\n"
              "[RECOMP] instructions: native 750 (75.0%), interpreted resident 125 (12.5%), overlay/other 125 "
              "(12.5%), kernel 0 (0.0%)\n"
              "[RECOMP] top hand-back PCs (fallback targets): 0x80010008x102 0x80010014x102 0x80010020x102 "
              "0x8001002Cx102 0x80010004x101 0x80010010x101 0x8001001Cx101 0x80010028x101 0x80010034x101 "
              "0x80010000x100 0x8001000Cx100 0x80010018x100\n"
              "[RECOMP] hottest interpreted PCs in RAM: 0x80000014x11 0x8000000Cx9\n");

    // With no counters at all, every list prints "none" and the zero instruction total prints
    // 0.0%, without a division by zero.
    const std::string empty = recompReport(RecompStats{}, 1);
    EXPECT_NE(empty.find("modules live at boot: none; 0 more"), std::string::npos);
    EXPECT_NE(empty.find("by writes): none\n"), std::string::npos);
    EXPECT_NE(empty.find("kernel 0 (0.0%)\n"), std::string::npos);
    EXPECT_NE(empty.find("fallback targets): none\n[RECOMP] hottest interpreted PCs in RAM: none\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zevrik
