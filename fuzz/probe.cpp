// The executable probe (ELF or PS-X EXE header and segments) and the
// SYSTEM.CNF text parser, both on the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/selftest/executable_probe.h"
#include "cli/selftest/system_cnf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zevrik::ExecutableInfo info = zevrik::probeExecutable(data, size);
    if (!info.valid && !info.segments.empty()) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string boot = zevrik::parseSystemCnfText(text);
    if (boot.size() > text.size()) std::abort();
    return 0;
}
