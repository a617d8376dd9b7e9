/*
 * Quotes each argument by the C runtime's rules and joins the arguments with spaces.
 */
#include "launcher/windows_arguments.h"

namespace launcher {

std::string quoteWindowsArgument(const std::string& arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // A backslash run before a quotation mark is doubled and one more escapes the mark: x,
      // backslash, quote becomes x, three backslashes, quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quotation mark, backslashes are doubled too.
  out.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) out += '"';
  return out;
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    line += quoteWindowsArgument(a);
  }
  return line;
}

}  // namespace launcher
