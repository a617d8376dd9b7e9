#pragma once
// cli/harness: the headless boot harness of `zevrik`, which the command line
// (cli/command_line.cpp) runs for "--boot"; the files beside this one are its
// options, guest watch, output files and reports.
//
// The headless boot harness: boots a disc image in the Engine, runs it frame
// by frame and reports what the game does.

#include <string>

#include "cli/harness/boot_options.h"

namespace zevrik {

// The trace file the Engine writes from its next boot on (empty: none).
void setEngineTraceOutput(const std::string& path);

// Returns 0 after a normal run, 1 when the run could not be set up or
// failed, 2 when "--stop-at-first-load" was given and no load completed.
int runBootHarness(const std::string& discPath, const BootOptions& options);

}  // namespace zevrik
