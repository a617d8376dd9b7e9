// Events, interrupt chains and exceptions.

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

void HleBios::deliverEvent(Call&, uint32_t, uint32_t) {}
void HleBios::undeliverEvent(Call&, uint32_t, uint32_t) {}
void HleBios::openEvent(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
void HleBios::eventCall(Call& call, uint32_t) { call.cpu.setReg(kV0, 0); }
void HleBios::exceptionEntry(Call&) {}
void HleBios::runIrqChain(Call&) {}
void HleBios::walkChain(Call&) {}
void HleBios::rootCounterHandler(Call&, uint32_t) {}
void HleBios::resumeHookEntry(Call&) {}
void HleBios::returnFromException(Call&) {}
void HleBios::enqueueInterrupt(Call& call) { call.cpu.setReg(kV0, 0); }
void HleBios::dequeueInterrupt(Call& call) { call.cpu.setReg(kV0, 0); }
void HleBios::changeClearRootCounter(Call& call) { call.cpu.setReg(kV0, 0); }

}  // namespace zevrik
