// File and memory-card services.

#include <algorithm>

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/hw/state_io.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

namespace {

constexpr size_t kTtyWriteLimit = 1024;

}  // namespace

void HleBios::fileOpen(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
bool HleBios::openCardFile(Call&, const std::string&, uint32_t) { return false; }
void HleBios::fileSeek(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
bool HleBios::cardFileIo(Call&, bool) { return false; }
void HleBios::fileRead(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
void HleBios::fileWrite(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t fd = cpu.regs[kA0], count = cpu.regs[kA2];
    if (fd > 1) {
        logWarn("BIOS", "write to fd " + std::to_string(fd) + " unsupported -> -1");
        cpu.setReg(kV0, 0xFFFFFFFF);
        return;
    }
    std::string text;
    const size_t offset = cpu.regs[kA1] & kPhysicalMask;
    if (call.ram != nullptr && offset < call.ramSize) {
        const size_t n = std::min<size_t>({count, kTtyWriteLimit, call.ramSize - offset});
        text.assign(reinterpret_cast<const char*>(call.ram + offset), n);
    }
    logInfo("BIOS_TTY", text);
    cpu.setReg(kV0, count);
}

void HleBios::fileClose(Call& call) {
    const int32_t fd = static_cast<int32_t>(call.cpu.regs[kA0]);
    discFiles.erase(fd);
    cardFiles.erase(fd);
    call.cpu.setReg(kV0, 0);
    Logger::instance().log(Logger::kDebug, "BIOS", "FileClose intercepted for fd=" + std::to_string(fd));
}
void HleBios::findFile(Call& call, bool) { call.cpu.setReg(kV0, 0); }
void HleBios::cardInfo(Call& call) { call.cpu.setReg(kV0, 1); }
void HleBios::cardFrameIo(Call& call, bool) { call.cpu.setReg(kV0, 0); }

void HleBios::serialize(StateIO&) {}

}  // namespace zevrik
