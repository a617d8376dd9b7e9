// A direct entry into the kernel dispatcher for the self-tests: the call is
// prepared in the CPU as the guest would, and served without guest RAM.

#include "core/bios/hle_bios.h"

namespace zevrik {

bool HleBios::callBiosFunction(CpuContext& cpu, MemoryManager&) { return handleTrap(cpu, nullptr, 0); }

}  // namespace zevrik
