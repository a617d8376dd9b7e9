// Memory, heap, GPU and TTY services.

#include <algorithm>
#include <cstring>

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

namespace {

constexpr size_t kPutsLimit = 1024;

}  // namespace

// memmove lets overlapping ranges copy correctly. The length is clamped to the room after the
// later of the two addresses, so neither side runs past RAM. v0 is the original dst.
void HleBios::memcpy(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t dst = cpu.regs[kA0], src = cpu.regs[kA1], count = cpu.regs[kA2];
    if (call.ram != nullptr && count != 0) {
        const size_t d = dst & kPhysicalMask, s = src & kPhysicalMask;
        if (d < call.ramSize && s < call.ramSize) {
            const size_t n = std::min<size_t>(count, call.ramSize - std::max(d, s));
            std::memmove(call.ram + d, call.ram + s, n);
        }
    }
    cpu.setReg(kV0, dst);
    Logger::instance().log(Logger::kDebug, "BIOS",
                           "memcpy intercepted: dst=0x" + hexString(dst) + " src=0x" + hexString(src) +
                               " count=" + std::to_string(count));
}

// Only the low byte of a1 is stored, the length is clamped to the end of RAM, and v0 is the
// original dst.
void HleBios::memset(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t dst = cpu.regs[kA0], value = cpu.regs[kA1] & 0xFF, count = cpu.regs[kA2];
    if (call.ram != nullptr && count != 0) {
        const size_t d = dst & kPhysicalMask;
        if (d < call.ramSize) std::memset(call.ram + d, static_cast<int>(value), std::min<size_t>(count, call.ramSize - d));
    }
    cpu.setReg(kV0, dst);
    Logger::instance().log(Logger::kDebug, "BIOS",
                           "memset intercepted: dst=0x" + hexString(dst) + " val=" + std::to_string(value) +
                               " count=" + std::to_string(count));
}

// Keeps no allocator state here; it only logs the request and reports success.
void HleBios::initHeap(Call& call) {
    CpuContext& cpu = call.cpu;
    logInfo("BIOS", "InitHeap intercepted: base=0x" + hexString(cpu.regs[kA0]) +
                        " size=" + std::to_string(cpu.regs[kA1]) + " bytes");
    cpu.setReg(kV0, 1);
}

// Sends a0 to the GP0 port when a write hook is set; v0 is 0 either way.
void HleBios::gpuCommandWord(Call& call) {
    if (ioWritePort) ioWritePort(kGp0, call.cpu.regs[kA0], 4);
    call.cpu.setReg(kV0, 0);
}

// Logs up to 1024 bytes of NUL-terminated text, and logs "(empty)" for a null address,
// out-of-range text or an empty string.
void HleBios::puts(Call& call) {
    CpuContext& cpu = call.cpu;
    std::string text;
    const uint32_t address = cpu.regs[kA0];
    const size_t offset = address & kPhysicalMask;
    if (address != 0 && call.ram != nullptr && offset < call.ramSize) {
        const char* start = reinterpret_cast<const char*>(call.ram + offset);
        const size_t limit = std::min(kPutsLimit, call.ramSize - offset);
        text.assign(start, strnlen(start, limit));
    }
    logInfo("BIOS_TTY", text.empty() ? "(empty)" : text);
    cpu.setReg(kV0, 0);
}

}  // namespace zevrik
