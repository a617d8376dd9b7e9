#include "cli/boot_harness.h"

#include <iostream>

namespace zevrik {

// The machine is not wired into an Engine in this build yet: no disc can be
// booted, and the trace path has nowhere to go.
void setEngineTraceOutput(const std::string&) {}

int runBootHarness(const std::string& discPath, const BootOptions&) {
    std::cerr << "[BOOT] cannot boot " << discPath << "\n";
    return 1;
}

}  // namespace zevrik
