// A stand-in player for the OS layer's tests:
//   launcher_args_probe OUT-FILE EXIT-CODE [ARGS...]
// writes each of ARGS as "[arg]" into OUT-FILE, "out" to standard output and
// "err" to standard error, and ends with EXIT-CODE (a decimal number that
// may exceed 255 on Windows).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args = launcher::platform::programArguments(argc, argv);
  if (args.size() < 3) return 100;
  {
    std::ofstream out(launcher::platform::pathFromText(args[1]), std::ios::binary | std::ios::trunc);
    for (std::size_t i = 3; i < args.size(); ++i) out << '[' << args[i] << ']';
  }
#ifdef _WIN32
  _setmode(_fileno(stderr), _O_BINARY);  // the same bytes on both sides
#endif
  std::fputs("out\n", stdout);
  std::fputs("err\n", stderr);
  std::fflush(nullptr);
  const unsigned long code = std::strtoul(args[2].c_str(), nullptr, 10);
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(code));
#else
  return static_cast<int>(code);
#endif
}
