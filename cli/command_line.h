#pragma once
// Entry of the command-line program: one run performs exactly one action
// chosen from the command line.

#include <iosfwd>
#include <string>

namespace zevrik {

// The whole program: returns the process exit code.
int runCommandLine(int argc, char** argv);

// The five lines of "--version".
std::string versionText();
// Writes the usage text, with `program` in its first line, to standard output.
std::ostream& printUsage(const char* program);

}  // namespace zevrik
