// The PS-X EXE loader: header checks, then the payload and the zero-fill
// range placed in a 2 MiB RAM whatever the header claims.
#include <cstdint>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> ram(zevrik::Engine::kRamSize);
    static zevrik::CpuContext cpu;
    zevrik::PsxExeHeader header;
    zevrik::parsePsxExeHeader(data, size, header);
    zevrik::PsxExeInfo info;
    zevrik::loadPsxExe(data, size, cpu, ram, info);
    return 0;
}
