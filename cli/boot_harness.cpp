#include "cli/boot_harness.h"

#include <iostream>

namespace zevrik {

// This build has no Engine yet to wire the devices into a machine and boot a
// disc: every boot fails with the harness's own message, and the trace path
// has nowhere to go. The watch (boot_watch.h), the per-frame report
// (harness_report.h), the output files and the closing lines are ready for
// the run loop.
void setEngineTraceOutput(const std::string&) {}

int runBootHarness(const std::string& discPath, const BootOptions&) {
    std::cerr << "[BOOT] cannot boot " << discPath << "\n";
    return 1;
}

}  // namespace zevrik
