#pragma once
// Running the built `zevrik` program from the cli tests.

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace zevrik::test {

// Runs `zevrik` with an argument string (already quoted for the shell) in
// the folder `workDir`, or in a fresh temporary folder when none is given:
// every run reads and may write zevrik_config.json in its working folder.
// `input` is piped to its standard input (which is otherwise empty).
// `program` is the built one unless a copy of it is given.
inline ProgramRun runZevrik(const std::string& arguments, const std::string& workDir = "",
                            const std::string& input = "",
                            const std::filesystem::path& program = builtProgram("cli/zevrik")) {
    TempDir scratch;
    const std::filesystem::path folder = workDir.empty() ? scratch / "work" : std::filesystem::path(workDir);
    if (workDir.empty()) std::filesystem::create_directory(folder);
    // Bounded by the test's own time limit: sanitizer builds run slowly.
    return runProgram(program, arguments, folder, input, "", 300);
}

}  // namespace zevrik::test
