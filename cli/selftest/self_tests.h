#pragma once
// cli/selftest: the component self-tests of `zevrik`, which the command line
// (cli/command_line.cpp) runs for the "--test-" options, the components that
// only they use, and the core members that `zevrik` alone compiles in.
//
// The component self-tests of the command-line program: one per "--test-"
// option. Each builds its component in memory, feeds it a fixed input,
// checks a few results and returns the exit code (0 passed, 1 failed),
// printing its title, detail, pass and failure lines.

#include <functional>
#include <iosfwd>
#include <string>

namespace zevrik {

int selfTestMemory();
int selfTestInput();
int selfTestLoad();
int selfTestTim();
int selfTestVag();
int selfTestGpu();
int selfTestBios();
int selfTestGte();
int selfTestExe();
int selfTestSpu();
int selfTestStr();
int selfTestEngine();
int selfTestWindow();
int selfTestMdec();
int selfTestRenderer();
int selfTestAudio();
int selfTestSave();
int selfTestPortal();
int selfTestPerformance();

// The self-test named by a whole "--test-" option, or null.
using SelfTestFunction = int (*)();
SelfTestFunction findSelfTest(const std::string& option);

// The common frame: writes `title`, runs `body`, which returns the failure
// line of its first failed check or an empty text; then writes that line to
// `err` or `pass` to `out`. An exception escaping the body is reported as
// "[FAIL] Exception during <label> test: <message>".
int runSelfTest(const char* title, const char* pass, const char* label, const std::function<std::string()>& body,
                std::ostream& out, std::ostream& err);

}  // namespace zevrik
