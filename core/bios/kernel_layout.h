#pragma once
// Where the HLE kernel keeps its tables and data areas in guest RAM, and the
// guest registers its services use. Shared by the kernel's source files.

#include <cstdint>

#include "core/hw/cpu.h"

namespace zevrik::kernel {

// Guest registers by their conventional names.
inline constexpr uint32_t kV0 = 2;
inline constexpr uint32_t kA0 = 4;
inline constexpr uint32_t kA1 = 5;
inline constexpr uint32_t kA2 = 6;
inline constexpr uint32_t kA3 = 7;
inline constexpr uint32_t kT1 = 9;
inline constexpr uint32_t kS0 = 16;
inline constexpr uint32_t kGp = 28;
inline constexpr uint32_t kSp = 29;
inline constexpr uint32_t kFp = 30;
inline constexpr uint32_t kRa = 31;

// Kernel words live at (address & kRamWordMask).
inline constexpr uint32_t kRamWordMask = 0x1FFFFF;
// Buffers and strings the guest names are taken at (address & kPhysicalMask).
inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// Function tables.
inline constexpr uint32_t kTableAddressA = 0x200;
inline constexpr uint32_t kTableAddressB = 0x874;
inline constexpr uint32_t kTableAddressC = 0x674;

// The wait stub: J 0x8000C428 (the WaitEvent trap), nop.
inline constexpr uint32_t kWaitStubJump = 0x0800310A;

// Built-in interrupt chain elements (VBLANK, root counters 2, 1, 0).
inline constexpr uint32_t kBuiltinElements = 0x8000C800;

// Event control blocks: 16 of 28 bytes.
inline constexpr uint32_t kEventBlocks = 0xE000;
inline constexpr uint32_t kEventBlockSize = 28;
inline constexpr uint32_t kEventBlockCount = 16;
inline constexpr uint32_t kEventHandleBase = 0xF1000000;
inline constexpr uint32_t kEventFree = 0;
inline constexpr uint32_t kEventDisabled = 0x1000;
inline constexpr uint32_t kEventEnabled = 0x2000;
inline constexpr uint32_t kEventReady = 0x4000;
inline constexpr uint32_t kEventModeCallback = 0x1000;
inline constexpr uint32_t kEventModeReady = 0x2000;
inline constexpr uint32_t kRootCounterEventClass = 0xF2000000;  // + k, 3 = VBLANK
inline constexpr uint32_t kEventSpecInterrupt = 0x0002;

// Interrupt chain heads: priority p at kChainHeads + 8p.
inline constexpr uint32_t kChainHeads = 0xE1C0;
inline constexpr uint32_t kCurrentThread = 0xE1E0;
inline constexpr uint32_t kExitBufferPointer = 0xE1E4;
inline constexpr uint32_t kAutoAckFlags = 0xE1E8;  // + 4k, k = 0..3
inline constexpr uint32_t kPadFlag = 0xE1F8;
inline constexpr uint32_t kDefaultExitBuffer = 0x8000E200;
inline constexpr uint32_t kThreadContextUncached = 0xA000E240;
// Register save area: r0..r31, then EPC, HI, LO, SR, CAUSE.
inline constexpr uint32_t kSaveArea = 0xE248;
inline constexpr uint32_t kSavedEpc = kSaveArea + 32 * 4;
inline constexpr uint32_t kSavedHi = kSavedEpc + 4;
inline constexpr uint32_t kSavedLo = kSavedEpc + 8;
inline constexpr uint32_t kSavedSr = kSavedEpc + 12;
inline constexpr uint32_t kSavedCause = kSavedEpc + 16;
inline constexpr uint32_t kInterruptStack = 0x8000DFF0;
inline constexpr uint32_t kReturnFromExceptionTrap = 0x8000C45C;

// The memory-card device control block and its name.
inline constexpr uint32_t kDeviceBlock = 0xE400;
inline constexpr uint32_t kDeviceName = 0x8000E450;

// Interrupt controller and GPU registers reached through the I/O ports.
inline constexpr uint32_t kIStat = 0x1F801070;
inline constexpr uint32_t kIMask = 0x1F801074;
inline constexpr uint32_t kGp0 = 0x1F801810;

// Sends the CPU to guest code at `address`.
inline void returnTo(CpuContext& cpu, uint32_t address) {
    cpu.pc = address;
    cpu.nextPc = address + 4;
    cpu.isBranch = false;
}

}  // namespace zevrik::kernel
