#pragma once
// Running the built `zevrik` program from the cli tests.

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace zevrik::test {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `zevrik` with an argument string (already quoted for the shell) in
// the folder `workDir`, or in a fresh temporary folder when none is given:
// every run reads and may write zevrik_config.json in its working folder.
// `input` is piped to its standard input (which is otherwise empty).
inline ProgramRun runZevrik(const std::string& arguments, const std::string& workDir = "",
                            const std::string& input = "") {
    TempDir errDir;
    const std::string errFile = (errDir / "stderr.txt").string();
    const std::string inFile = (errDir / "stdin.txt").string();
    writeFile(inFile, input);
    const std::string folder = workDir.empty() ? (errDir / "work").string() : workDir;
    if (workDir.empty()) std::filesystem::create_directory(folder);
    const std::string program = std::string(ZEVRIK_BINARY_DIR) + "/cli/zevrik";
    ProgramRun run;
    run.exitCode = runCommand("cd " + quoted(folder) + " && '" + program + "' " + arguments + " <" + quoted(inFile) +
                                  " 2>'" + errFile + "'",
                              &run.out);
    const auto bytes = readFile(errFile);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

}  // namespace zevrik::test
