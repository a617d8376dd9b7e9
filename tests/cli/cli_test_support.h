#pragma once
// Running the built `zevrik` program from the cli tests.

#include <string>

#include "support/test_support.h"

namespace zevrik::test {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `zevrik` with an argument string (already quoted for the shell) in
// the folder `workDir`.
inline ProgramRun runZevrik(const std::string& arguments, const std::string& workDir = ".") {
    TempDir errDir;
    const std::string errFile = (errDir / "stderr.txt").string();
    const std::string program = std::string(ZEVRIK_BINARY_DIR) + "/cli/zevrik";
    ProgramRun run;
    run.exitCode = runCommand("cd '" + workDir + "' && '" + program + "' " + arguments + " 2>'" + errFile + "'",
                              &run.out);
    const auto bytes = readFile(errFile);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

}  // namespace zevrik::test
