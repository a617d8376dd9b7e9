// Building a Windows command line from an argument vector, so that the
// child's C runtime splits it back into exactly those arguments.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// One argument quoted by the C runtime's rules (double quotes around text
// with spaces or tabs, or empty text; backslashes doubled only before a
// quotation mark).
std::string quoteWindowsArgument(const std::string& arg);

// The arguments quoted and joined with single spaces.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace launcher
