// Events, interrupt chains and exceptions.

#include "core/bios/hle_bios.h"
#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

namespace {

// Block i sits at kEventBlocks + i * kEventBlockSize, so index 2 gives kEventBlocks + 2 *
// kEventBlockSize; the five word offsets below are added to that address.
constexpr uint32_t eventBlock(uint32_t i) { return kEventBlocks + kEventBlockSize * i; }
// Word offsets inside an event control block.
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;

// These are exception codes from Cause bits 2 to 6, as exceptionEntry extracts them: 0 is an
// interrupt, 8 a syscall and 9 a break.
constexpr uint32_t kExcCodeInterrupt = 0;
constexpr uint32_t kExcCodeSyscall = 8;
constexpr uint32_t kExcCodeBreak = 9;
// The values a0 holds at a syscall to enter or leave the critical section; any other a0 value just
// returns past the syscall.
constexpr uint32_t kSyscallEnterCritical = 1;
constexpr uint32_t kSyscallExitCritical = 2;
// SR bits 2 (the interrupt enable saved by the exception entry) and 10 (the
// interrupt controller line's mask bit).
constexpr uint32_t kCriticalBits = 0x404;
// Caps both the IRQ chain walk and the dequeue link search, so a cyclic list in guest RAM ends the
// loop instead of hanging the host.
constexpr int32_t kChainStepLimit = 256;

// Pops the mode and interrupt-enable stack of SR, as RFE does.
uint32_t popStatusStack(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xF); }

}  // namespace

// Every block is scanned, so several matching blocks all fire. Only Enabled blocks whose class and
// spec both match are touched. A ready-mode block becomes Ready, for WaitEvent or TestEvent to
// consume later. A callback-mode block queues its handler on call.callbacks, but only when the
// handler is nonzero. Blocks in any other mode are left as they are.
void HleBios::deliverEvent(Call& call, uint32_t eventClass, uint32_t spec) {
    for (uint32_t i = 0; i < kEventBlockCount; ++i) {
        const uint32_t block = eventBlock(i);
        if (word(call, block + kEvStatus) != kEventEnabled || word(call, block + kEvClass) != eventClass ||
            word(call, block + kEvSpec) != spec)
            continue;
        const uint32_t mode = word(call, block + kEvMode);
        if (mode == kEventModeReady) {
            setWord(call, block + kEvStatus, kEventReady);
        } else if (mode == kEventModeCallback) {
            const uint32_t handler = word(call, block + kEvHandler);
            if (handler != 0) call.callbacks.push_back(handler);
        }
    }
}

// This undoes ready-mode delivery only: a Ready block with a matching class and spec goes back to
// Enabled. Handlers that deliverEvent already queued on call.callbacks stay queued.
void HleBios::undeliverEvent(Call& call, uint32_t eventClass, uint32_t spec) {
    for (uint32_t i = 0; i < kEventBlockCount; ++i) {
        const uint32_t block = eventBlock(i);
        if (word(call, block + kEvStatus) == kEventReady && word(call, block + kEvMode) == kEventModeReady &&
            word(call, block + kEvClass) == eventClass && word(call, block + kEvSpec) == spec)
            setWord(call, block + kEvStatus, kEventEnabled);
    }
}

// Takes the first Free block, filling class, spec, mode and handler from a0 to a3. The block
// starts Disabled, so nothing is delivered to it until EnableEvent. The handle returned is
// kEventHandleBase | index.
void HleBios::openEvent(Call& call) {
    CpuContext& cpu = call.cpu;
    for (uint32_t i = 0; i < kEventBlockCount; ++i) {
        const uint32_t block = eventBlock(i);
        if (word(call, block + kEvStatus) != kEventFree) continue;
        setWord(call, block + kEvClass, cpu.regs[kA0]);
        setWord(call, block + kEvStatus, kEventDisabled);
        setWord(call, block + kEvSpec, cpu.regs[kA1]);
        setWord(call, block + kEvMode, cpu.regs[kA2]);
        setWord(call, block + kEvHandler, cpu.regs[kA3]);
        cpu.setReg(kV0, kEventHandleBase | i);
        return;
    }
    // Every block is in use, so v0 is -1.
    cpu.setReg(kV0, 0xFFFFFFFF);
}

void HleBios::eventCall(Call& call, uint32_t function) {
    CpuContext& cpu = call.cpu;
    const uint32_t handle = cpu.regs[kA0];
    // The upper half must equal the handle base and bits 4 to 15 must be zero, which leaves the
    // low four bits as the block index; kEventHandleBase | 3 selects block 3.
    if ((handle & 0xFFFF0000) != kEventHandleBase || (handle & 0xFFF0) != 0) {
        cpu.setReg(kV0, 0);
        return;
    }
    const uint32_t statusAddress = eventBlock(handle & 0xF) + kEvStatus;
    const uint32_t status = word(call, statusAddress);
    switch (function) {
        case 0x09:  // CloseEvent
            // CloseEvent frees the block whatever its state, including a block already free.
            setWord(call, statusAddress, kEventFree);
            cpu.setReg(kV0, 1);
            return;
        case 0x0A:  // WaitEvent
            // Consuming Ready sets the block back to Enabled, so the next wait on it blocks until
            // the event is delivered again.
            if (status == kEventReady) {
                setWord(call, statusAddress, kEventEnabled);
                cpu.setReg(kV0, 1);
            } else if (status == kEventEnabled) {
                // Wait in guest code, so that interrupts are taken; the stub
                // comes back to this trap with the same a0.
                returnTo(cpu, kWaitStub);
                // returnTo has already moved the PC to the wait stub, so the caller is told not to
                // return to the trap site itself.
                call.redirected = true;
            } else {
                // A Disabled or Free block returns 0 at once rather than waiting for an event that
                // cannot arrive.
                cpu.setReg(kV0, 0);
            }
            return;
        case 0x0B:  // TestEvent
            // TestEvent consumes a Ready state just as WaitEvent does, but it never waits.
            if (status == kEventReady) {
                setWord(call, statusAddress, kEventEnabled);
                cpu.setReg(kV0, 1);
            } else {
                cpu.setReg(kV0, 0);
            }
            return;
        case 0x0C:  // EnableEvent
            // Enable and Disable skip a Free block, so neither brings back a closed event; both
            // still return 1.
            if (status != kEventFree) setWord(call, statusAddress, kEventEnabled);
            cpu.setReg(kV0, 1);
            return;
        case 0x0D:  // DisableEvent
            if (status != kEventFree) setWord(call, statusAddress, kEventDisabled);
            cpu.setReg(kV0, 1);
            return;
        default:
            cpu.setReg(kV0, 0);
            return;
    }
}

// Interrupts hand off to the chain, which returns to the guest by its own path. Syscalls and
// breaks are handled inline and resume at the next instruction. Any other code is only logged,
// then resumes the same way.
void HleBios::exceptionEntry(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t code = (cpu.cause >> 2) & 0x1F;
    if (code == kExcCodeInterrupt) {
        runIrqChain(call);
        return;
    }
    if (code == kExcCodeSyscall) {
        if (cpu.regs[kA0] == kSyscallEnterCritical) {
            // Returns 1 only when both bits were set, that is when interrupts were enabled: SR
            // 0x404 gives 1 and SR 0x400 gives 0. Both bits are then cleared.
            cpu.setReg(kV0, (cpu.sr & kCriticalBits) == kCriticalBits ? 1 : 0);
            cpu.sr &= ~kCriticalBits;
        } else if (cpu.regs[kA0] == kSyscallExitCritical) {
            // ExitCritical sets both bits and leaves v0 unchanged.
            cpu.sr |= kCriticalBits;
        }
    } else if (code != kExcCodeBreak) {
        logError("HLE", "unhandled CPU exception code " + std::to_string(code) + " at EPC 0x" + hexString(cpu.epc));
    }
    // This pop runs after the critical-bit edits, so bit 2 set by ExitCritical shifts down to bit
    // 0 and becomes the live interrupt enable; bit 10 is untouched by the pop.
    cpu.sr = popStatusStack(cpu.sr);
    // Skips the syscall or break instruction. Clearing isBranch makes the next fetch a normal one
    // with no pending delay slot.
    cpu.pc = cpu.epc + 4;
    cpu.nextPc = cpu.epc + 8;
    cpu.isBranch = false;
}

// Saves the whole interrupted context into the kernel save area. It also records the pending and
// unmasked IRQ bits for the later acknowledge, and remembers the depth of pendingCalls so
// returnFromException can drop chain frames. Then it switches to the interrupt stack, pushes a
// chain frame and starts the walk.
void HleBios::runIrqChain(Call& call) {
    CpuContext& cpu = call.cpu;
    if (inIrqChain) logError("HLE", "nested interrupt while the kernel IRQ chain is running");

    // Register 0 is not copied from the CPU; its slot is stored as zero.
    setWord(call, kSaveArea, 0);
    for (uint32_t r = 1; r < 32; ++r) setWord(call, kSaveArea + 4 * r, cpu.regs[r]);
    setWord(call, kSavedEpc, cpu.epc);
    setWord(call, kSavedHi, cpu.hi);
    setWord(call, kSavedLo, cpu.lo);
    setWord(call, kSavedSr, cpu.sr);
    setWord(call, kSavedCause, cpu.cause);

    inIrqChain = 1;
    // With no read hook no bits are recorded, so returnFromException acknowledges nothing.
    chainIrqBits = ioReadPort ? (ioReadPort(kIStat, 4) & ioReadPort(kIMask, 4)) : 0;
    chainBaseDepth = pendingCalls.size();
    cpu.setReg(kSp, kInterruptStack);

    PendingCall chain;
    chain.kind = PendingCall::kIrqChain;
    pendingCalls.push_back(chain);
    walkChain(call);
}

// Resumed each time a guest handler returns, with its state in the frame at pendingCalls.back().
// Phase 1 means the first handler returned: a nonzero v0 together with a second handler makes it
// call the second with that v0 (phase 2). Phase 2 means the second returned, and the walk moves
// on. Each element is three words: the link, the second handler, then the first handler.
void HleBios::walkChain(Call& call) {
    CpuContext& cpu = call.cpu;
    PendingCall& walk = pendingCalls.back();

    if (walk.phase == 1) {
        walk.phase = 0;
        const uint32_t result = cpu.regs[kV0];
        if (result != 0 && walk.secondHandler != 0) {
            walk.phase = 2;
            callGuest(cpu, walk.secondHandler, result);
            return;
        }
    } else if (walk.phase == 2) {
        walk.phase = 0;
    }

    for (;;) {
        // When a list runs out, priority rises by one and its head is read at kChainHeads + 8 *
        // priority, so priority 2 reads kChainHeads + 16. The walk ends once priority is above 2
        // and no element is left.
        while (walk.nextElement == 0) {
            if (walk.priority > 2) goto finished;
            ++walk.priority;
            walk.nextElement = word(call, kChainHeads + 8 * static_cast<uint32_t>(walk.priority));
        }
        // steps counts elements across every priority list of this walk, not per list.
        if (++walk.steps > kChainStepLimit) {
            logError("HLE", "interrupt chain loop detected; skipping the rest");
            goto finished;
        }
        const uint32_t element = walk.nextElement;
        // The link is read before the handler runs, so a handler that dequeues its own element
        // does not cut the walk short.
        walk.nextElement = word(call, element);
        walk.secondHandler = word(call, element + 4);
        const uint32_t firstHandler = word(call, element + 8);
        // An element with a zero first handler is skipped, and its second handler is never called.
        if (firstHandler != 0) {
            walk.phase = 1;
            callGuest(cpu, firstHandler, 0);
            return;
        }
    }

finished:
    // The chain frame is popped before resuming, so pendingCalls is back at the depth it had
    // before the chain started.
    pendingCalls.pop_back();
    resumeHookEntry(call);
}

// When the exit-buffer pointer is nonzero, ra, sp, fp, s0 to s7 and gp are restored from it, v0 is
// set to 1, and the guest returns to the restored ra. The layout is ra at 0, sp at 4, fp at 8, s0
// to s7 at 12 to 40 and gp at 44. When the pointer is zero, the guest returns through the save
// area instead.
void HleBios::resumeHookEntry(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t buffer = word(call, kExitBufferPointer);
    if (buffer == 0) {
        returnFromException(call);
        return;
    }
    cpu.setReg(kRa, word(call, buffer));
    cpu.setReg(kSp, word(call, buffer + 4));
    cpu.setReg(kFp, word(call, buffer + 8));
    for (uint32_t i = 0; i < 8; ++i) cpu.setReg(kS0 + i, word(call, buffer + 12 + 4 * i));
    cpu.setReg(kGp, word(call, buffer + 44));
    cpu.setReg(kV0, 1);
    returnTo(cpu, cpu.regs[kRa]);
}

// Restores r1 to r31, hi and lo, and pops SR. It resumes at the saved EPC itself, whereas
// exceptionEntry resumes at EPC + 4.
void HleBios::returnFromException(Call& call) {
    CpuContext& cpu = call.cpu;
    for (uint32_t r = 1; r < 32; ++r) cpu.setReg(r, word(call, kSaveArea + 4 * r));
    cpu.hi = word(call, kSavedHi);
    cpu.lo = word(call, kSavedLo);
    cpu.sr = popStatusStack(word(call, kSavedSr));
    returnTo(cpu, word(call, kSavedEpc));

    if (!inIrqChain) return;
    // Drops any frames still stacked above the chain's base, for example from handler calls that
    // were cut off.
    if (pendingCalls.size() > chainBaseDepth) pendingCalls.resize(chainBaseDepth);
    inIrqChain = 0;
    if (ioReadPort && ioWritePort) {
        // Acknowledge what was pending when the chain started and still is.
        const uint32_t still = ioReadPort(kIStat, 4) & chainIrqBits;
        if (still != 0) ioWritePort(kIStat, ~still, 4);
    }
}

// Maps counter index to its IStat bit: index 3 uses bit 0, and the others use bit index + 4, so 0
// gives 0x10 and 2 gives 0x40. If that bit is pending and unmasked, the counter's event is
// delivered. The bit is also acknowledged when the counter's auto-ack flag is nonzero.
void HleBios::rootCounterHandler(Call& call, uint32_t index) {
    CpuContext& cpu = call.cpu;
    if (ioReadPort) {
        const uint32_t bits = ioReadPort(kIStat, 4) & ioReadPort(kIMask, 4);
        const uint32_t mask = index == 3 ? 0x01 : 1u << (index + 4);
        if (bits & mask) {
            deliverEvent(call, kRootCounterEventClass + index, kEventSpecInterrupt);
            // The auto-ack flag for each counter sits at kAutoAckFlags + 4 * index and is set
            // through changeClearRootCounter.
            if (word(call, kAutoAckFlags + 4 * index) != 0 && ioWritePort) ioWritePort(kIStat, ~mask, 4);
        }
    }
    cpu.setReg(kV0, 0);
    completeCall(call);
}

// Pushes the element at a1 onto the front of the list for priority a0 & 3, so the newest element
// runs first within its priority.
void HleBios::enqueueInterrupt(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t head = kChainHeads + 8 * (cpu.regs[kA0] & 3);
    const uint32_t element = cpu.regs[kA1];
    // The old head must be stored into the element's link word before the head is pointed at the
    // element, or the rest of the list would be lost.
    setWord(call, element, word(call, head));
    setWord(call, head, element);
    cpu.setReg(kV0, 0);
}

// Compares addresses under kRamWordMask, so two segment aliases of the same element match. The
// first match is unlinked by copying its link into the word that pointed to it. v0 is 0 whether or
// not a match was found.
void HleBios::dequeueInterrupt(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t target = cpu.regs[kA1] & kRamWordMask;
    uint32_t link = kChainHeads + 8 * (cpu.regs[kA0] & 3);
    for (int i = 0; i < kChainStepLimit; ++i) {
        const uint32_t w = word(call, link);
        if (w == 0) break;
        if ((w & kRamWordMask) == target) {
            setWord(call, link, word(call, w));
            break;
        }
        link = w;
    }
    cpu.setReg(kV0, 0);
}

// Swaps the auto-ack flag of counter a0 & 3 with a1 and returns the old flag; a0 = 5 selects
// counter 1.
void HleBios::changeClearRootCounter(Call& call) {
    CpuContext& cpu = call.cpu;
    const uint32_t flag = kAutoAckFlags + 4 * (cpu.regs[kA0] & 3);
    const uint32_t old = word(call, flag);
    setWord(call, flag, cpu.regs[kA1]);
    cpu.setReg(kV0, old);
}

}  // namespace zevrik
