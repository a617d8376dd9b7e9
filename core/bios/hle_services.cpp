// Memory, heap, pad, GPU, TTY and table services.

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

void HleBios::memcpy(Call& call) { call.cpu.setReg(kV0, call.cpu.regs[kA0]); }
void HleBios::memset(Call& call) { call.cpu.setReg(kV0, call.cpu.regs[kA0]); }
void HleBios::initHeap(Call& call) { call.cpu.setReg(kV0, 1); }
void HleBios::gpuCommandWord(Call& call) { call.cpu.setReg(kV0, 0); }
void HleBios::puts(Call& call) { call.cpu.setReg(kV0, 0); }

}  // namespace zevrik
