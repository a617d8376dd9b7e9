// File and memory-card services.

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/hw/state_io.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

void HleBios::fileOpen(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
bool HleBios::openCardFile(Call&, const std::string&, uint32_t) { return false; }
void HleBios::fileSeek(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
bool HleBios::cardFileIo(Call&, bool) { return false; }
void HleBios::fileRead(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
void HleBios::fileWrite(Call& call) { call.cpu.setReg(kV0, 0xFFFFFFFF); }
void HleBios::fileClose(Call& call) { call.cpu.setReg(kV0, 0); }
void HleBios::findFile(Call& call, bool) { call.cpu.setReg(kV0, 0); }
void HleBios::cardInfo(Call& call) { call.cpu.setReg(kV0, 1); }
void HleBios::cardFrameIo(Call& call, bool) { call.cpu.setReg(kV0, 0); }

void HleBios::serialize(StateIO&) {}

}  // namespace zevrik
