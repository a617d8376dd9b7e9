// The kernel object, the kernel RAM it installs, the trap dispatch and the
// mechanism by which the kernel calls guest functions.

#include "core/bios/hle_bios.h"

#include <cstring>

#include "core/bios/kernel_layout.h"
#include "core/hw/cpu.h"
#include "core/trace/trace_sink.h"
#include "core/util/logger.h"

namespace zevrik {

using namespace kernel;

// Besides the exception vector and the three table vectors, every address from the A trap base up
// to the range end counts. That span covers the per-function traps, the gaps between them, the
// trampoline and the root-counter traps.
bool isHleTrapAddress(uint32_t physical) {
    return physical == HleBios::kExceptionTrap || physical == HleBios::kTableA || physical == HleBios::kTableB ||
           physical == HleBios::kTableC ||
           (physical >= HleBios::kTrapBaseA && physical < HleBios::kTrapRangeEnd);
}

void writeGuestWord(uint8_t* ram, size_t ramSize, uint32_t address, uint32_t value) {
    const size_t offset = address & kRamWordMask;
    // ramSize is tested first so that ramSize - 4 cannot wrap around. A word reaching past the end
    // is dropped, and the value is copied in host byte order.
    if (ram == nullptr || ramSize < 4 || offset > ramSize - 4) return;
    std::memcpy(ram + offset, &value, 4);
}

uint32_t readGuestWord(const uint8_t* ram, size_t ramSize, uint32_t address) {
    const size_t offset = address & kRamWordMask;
    if (ram == nullptr || ramSize < 4 || offset > ramSize - 4) return 0;
    uint32_t value;
    std::memcpy(&value, ram + offset, 4);
    return value;
}

std::string hexString(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[8];
    int n = 0;
    // Digits are collected lowest first into 8 characters, which is enough for 32 bits, then
    // emitted in reverse. 0x1A3 builds "3a1" and returns "1a3", and the do-while loop still yields
    // "0" for zero.
    do {
        text[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string out;
    out.reserve(n);
    while (n > 0) out.push_back(text[--n]);
    return out;
}

HleBios& HleBios::instance() {
    static HleBios bios;
    return bios;
}

void HleBios::init() {
    reset();
    logInfo("BIOS", "PlayStation 1 HLE BIOS Services initialized (Vectors A, B, C)");
}

// loggedUnimplemented, disc, cards, the I/O hooks and the trace sink are left alone, so each
// unimplemented function is still warned about only once.
void HleBios::reset() {
    callCount = 0;
    discFiles.clear();
    cardFiles.clear();
    dirCard = nullptr;
    dirPattern.clear();
    dirIndex = 1;
    nextFd = 2;
    pendingCalls.clear();
    chainBaseDepth = 0;
    inIrqChain = 0;
    chainIrqBits = 0;
    trampolineErrorLogged = false;
}

void HleBios::setIoHooks(ReadPort read, WritePort write) {
    ioReadPort = std::move(read);
    ioWritePort = std::move(write);
}

void HleBios::installKernelRam(uint8_t* ram, size_t ramSize) {
    auto put = [&](uint32_t offset, uint32_t value) { writeGuestWord(ram, ramSize, offset, value); };

    // System table entries: address and size of each kernel area.
    put(0x100, 0xA000E1C0);
    put(0x104, 0x20);
    put(0x108, 0xA000E1E0);
    put(0x10C, 0x4);
    put(0x110, kThreadContextUncached);
    put(0x114, 0xC0);
    put(0x120, 0xA000E000);
    put(0x124, 0x1C0);
    put(0x150, 0xA000E400);
    put(0x154, 0x50);

    // Each entry points at its own trap in the 0x80000000 segment, and handleTrap recovers the
    // function number from the physical part. Entry A(2Ah), for example, holds 0x8000C0A8.
    for (uint32_t n = 0; n < kTableSizeA; ++n) put(kTableAddressA + 4 * n, 0x80000000 | (kTrapBaseA + 4 * n));
    for (uint32_t n = 0; n < kTableSizeC; ++n) put(kTableAddressC + 4 * n, 0x80000000 | (kTrapBaseC + 4 * n));
    for (uint32_t n = 0; n < kTableSizeB; ++n) put(kTableAddressB + 4 * n, 0x80000000 | (kTrapBaseB + 4 * n));

    put(kWaitStub, kWaitStubJump);
    put(kWaitStub + 4, 0);

    // The built-in handlers' chain elements: VBLANK, root counters 2, 1, 0.
    for (uint32_t i = 0; i < 4; ++i) {
        // The four 16-byte elements are linked through their first word, and the last link is 0.
        // Word 8 holds the handler: element i gets root-counter trap 3 - i, so element 0 uses
        // 0xC71C, the VBLANK trap.
        const uint32_t element = kBuiltinElements + 16 * i;
        put(element, i < 3 ? element + 16 : 0);
        put(element + 8, 0x80000000 | (kRootCounterTrap + 4 * (3 - i)));
    }
    put(kChainHeads + 8, kBuiltinElements);

    put(kCurrentThread, kThreadContextUncached);
    // This is the same default buffer that B(18h) restores.
    put(kExitBufferPointer, kDefaultExitBuffer);
    for (uint32_t k = 0; k < 4; ++k) put(kAutoAckFlags + 4 * k, 1);
    put(kPadFlag, 1);
    put(kDefaultExitBuffer, kReturnFromExceptionTrap);
    put(kDefaultExitBuffer + 4, kInterruptStack);

    put(kDeviceBlock, kDeviceName);
    put(kDeviceBlock + 4, 0x14);
    put(kDeviceBlock + 8, 0x80);
    // These point at the B(42h) and B(43h) traps, which serveFunction routes to findFile for the
    // first and the next match.
    put(kDeviceBlock + 0x34, 0x80000000 | (kTrapBaseB + 4 * 0x42));
    put(kDeviceBlock + 0x38, 0x80000000 | (kTrapBaseB + 4 * 0x43));
    put(kDeviceName, 0x00007562);  // "bu"

    // A trampoline trap after installation finds no pending call and is reported instead of
    // resuming a stale sequence.
    pendingCalls.clear();
    inIrqChain = 0;
}

bool HleBios::handleTrap(CpuContext& cpu, uint8_t* ram, size_t ramSize) {
    const uint32_t p = cpu.pc & 0x1FFFFFFF;

    if (p == kTableA || p == kTableB || p == kTableC) {
        // On the table vectors the function number is taken from t1.
        const uint32_t function = cpu.regs[kT1];
        if (traceSink != nullptr)
            traceSink->call(p, function, cpu.regs[kA0], cpu.regs[kA1], cpu.regs[kA2], cpu.regs[kA3], cpu.regs[kRa]);
        uint32_t size = kTableSizeA, tableAddress = kTableAddressA, trapBase = kTrapBaseA;
        if (p == kTableB) size = kTableSizeB, tableAddress = kTableAddressB, trapBase = kTrapBaseB;
        if (p == kTableC) size = kTableSizeC, tableAddress = kTableAddressC, trapBase = kTrapBaseC;
        if (function < size) {
            // A table entry the guest replaced sends the call to its own code.
            const uint32_t entry = readGuestWord(ram, ramSize, tableAddress + 4 * function);
            // Installed entries carry the 0x80000000 bit, so only their physical part is compared
            // with this function's own trap. Any other non-zero entry is jumped to with ra
            // untouched, so the guest code returns straight to the caller.
            if (entry != 0 && (entry & 0x1FFFFFFF) != trapBase + 4 * function) {
                returnTo(cpu, entry);
                return true;
            }
        }
        // Out-of-range numbers also reach dispatchCall, which warns about them and returns 0.
        dispatchCall(p, function, cpu, ram, ramSize);
        return true;
    }
    // A jump straight to a per-function trap gives its number as (p - base) / 4. For example,
    // 0xC0A8 is A(2Ah).
    if (p >= kTrapBaseA && p < kTrapBaseA + 4 * kTableSizeA) {
        dispatchCall(kTableA, (p - kTrapBaseA) / 4, cpu, ram, ramSize);
        return true;
    }
    if (p >= kTrapBaseB && p < kTrapBaseB + 4 * kTableSizeB) {
        dispatchCall(kTableB, (p - kTrapBaseB) / 4, cpu, ram, ramSize);
        return true;
    }
    if (p >= kTrapBaseC && p < kTrapBaseC + 4 * kTableSizeC) {
        dispatchCall(kTableC, (p - kTrapBaseC) / 4, cpu, ram, ramSize);
        return true;
    }
    if (p == kTrampolineTrap) {
        if (pendingCalls.empty()) {
            // Reported once: the guest then runs on from here and may come back
            // every few instructions.
            if (!trampolineErrorLogged)
                logError("HLE", "kernel return trampoline reached with no pending kernel call");
            trampolineErrorLogged = true;
            return false;
        }
        returnFromGuestCall(cpu, ram, ramSize);
        return true;
    }
    // k = (p - 0xC710) / 4, and k = 3 is the VBLANK handler.
    if (p >= kRootCounterTrap && p < kRootCounterTrap + 16) {
        Call call{cpu, ram, ramSize, {}};
        rootCounterHandler(call, (p - kRootCounterTrap) / 4);
        return true;
    }
    // This catch-all must come after the trampoline and root-counter checks, which lie inside the
    // same range. It answers the gaps, such as 0xC2D4 to 0xC3FC after table A, with v0 = 0.
    if (p >= kTrapBaseA && p < kTrapRangeEnd) {
        cpu.setReg(kV0, 0);
        returnTo(cpu, cpu.regs[kRa]);
        return true;
    }
    if (p == kExceptionTrap) {
        Call call{cpu, ram, ramSize, {}};
        exceptionEntry(call);
        return true;
    }
    return false;
}

void HleBios::dispatchCall(uint32_t table, uint32_t function, CpuContext& cpu, uint8_t* ram, size_t ramSize) {
    // The count includes calls that turn out to be unimplemented.
    ++callCount;
    Call call{cpu, ram, ramSize, {}};
    if (!serveFunction(call, table, function)) {
        logUnimplemented(table, function);
        cpu.setReg(kV0, 0);
    }
    // A redirected service has already set the pc itself, so jumping to ra here would undo that.
    if (!call.redirected) completeCall(call);
}

void HleBios::completeCall(Call& call) {
    CpuContext& cpu = call.cpu;
    if (call.callbacks.empty()) {
        // When ra is 0 the pc stays where it is.
        if (cpu.regs[kRa] != 0) returnTo(cpu, cpu.regs[kRa]);
        return;
    }
    PendingCall pending;
    pending.kind = PendingCall::kCallbacks;
    // The first callback runs right away, so the sequence resumes at index 1. With callbacks {X,
    // Y}, X runs now, the trampoline then starts Y, and the next trampoline restores v0 and ra.
    pending.nextCallback = 1;
    pending.savedRa = cpu.regs[kRa];
    pending.savedV0 = cpu.regs[kV0];
    const uint32_t first = call.callbacks.front();
    pending.callbacks = std::move(call.callbacks);
    pendingCalls.push_back(std::move(pending));
    callGuest(cpu, first, 0);
}

bool HleBios::serveFunction(Call& call, uint32_t table, uint32_t function) {
    CpuContext& cpu = call.cpu;
    auto result = [&](uint32_t v0) {
        cpu.setReg(kV0, v0);
        return true;
    };
    if (table == kTableA) {
        switch (function) {
            case 0x00: fileOpen(call); return true;
            case 0x01: fileSeek(call); return true;
            // Card files are tried first. When cardFileIo does not handle the descriptor, the disc
            // read serves it.
            case 0x02: if (!cardFileIo(call, false)) fileRead(call); return true;
            case 0x03: if (!cardFileIo(call, true)) fileWrite(call); return true;
            case 0x04: fileClose(call); return true;
            case 0x2A: memcpy(call); return true;
            case 0x2B: memset(call); return true;
            case 0x39: initHeap(call); return true;
            case 0x44: return result(0);  // FlushCache
            case 0x49: gpuCommandWord(call); return true;
            case 0x70: return result(0);  // _bu_init
            case 0x72: return result(0);  // _96_remove
            case 0xAB: cardInfo(call); return true;
            case 0xAC: cardInfo(call); return true;  // _card_load
            default: return false;
        }
    }
    if (table == kTableB) {
        switch (function) {
            case 0x07:
                deliverEvent(call, cpu.regs[kA0], cpu.regs[kA1]);
                return result(0);
            case 0x08: openEvent(call); return true;
            case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: eventCall(call, function); return true;
            case 0x12:
                logInfo("BIOS", "InitPAD intercepted -> controllers registered via InputManager");
                return result(1);
            case 0x13: return result(1);  // StartPad
            case 0x17: returnFromException(call); call.redirected = true; return true;
            case 0x18: setWord(call, kExitBufferPointer, kDefaultExitBuffer); return result(0);
            case 0x19: setWord(call, kExitBufferPointer, cpu.regs[kA0]); return result(0);
            case 0x20:
                undeliverEvent(call, cpu.regs[kA0], cpu.regs[kA1]);
                return result(0);
            case 0x32: fileOpen(call); return true;
            case 0x33: fileSeek(call); return true;
            case 0x34: if (!cardFileIo(call, false)) fileRead(call); return true;
            case 0x35: if (!cardFileIo(call, true)) fileWrite(call); return true;
            case 0x36: fileClose(call); return true;
            case 0x3F: puts(call); return true;
            case 0x42: findFile(call, true); return true;
            case 0x43: findFile(call, false); return true;
            case 0x4A: case 0x4B: case 0x4C: return result(0);  // InitCard, StartCard, StopCard
            case 0x4E: cardFrameIo(call, true); return true;
            case 0x4F: cardFrameIo(call, false); return true;
            case 0x50: return result(0);  // _new_card
            // The tables' guest addresses are returned so the guest can patch entries, and
            // handleTrap honours those patches.
            case 0x56: return result(kTableAddressC);  // GetC0Table
            case 0x57: return result(kTableAddressB);  // GetB0Table
            case 0x5B: setWord(call, kPadFlag, cpu.regs[kA0]); return result(0);  // ChangeClearPad
            default: return false;
        }
    }
    if (table == kTableC) {
        switch (function) {
            case 0x02: enqueueInterrupt(call); return true;
            case 0x03: dequeueInterrupt(call); return true;
            case 0x0A: changeClearRootCounter(call); return true;
            case 0x12: return result(0);  // InstallDevices
            default: return false;
        }
    }
    return false;
}

void HleBios::logUnimplemented(uint32_t table, uint32_t function) {
    const uint32_t key = table << 8 | function;
    // insert fails for a key already seen, so each table and function pair is warned about only
    // once.
    if (!loggedUnimplemented.insert(key).second) return;
    const char letter = table == kTableA ? 'A' : table == kTableB ? 'B' : 'C';
    logWarn("BIOS", std::string("unimplemented ") + letter + "(" + hexString(function) + "h) -> v0=0 (logged once)");
}

void HleBios::callGuest(CpuContext& cpu, uint32_t address, uint32_t argument) {
    cpu.setReg(kA0, argument);
    // The guest function's return lands on the trampoline trap, which handleTrap passes to
    // returnFromGuestCall.
    cpu.setReg(kRa, kTrampoline);
    returnTo(cpu, address);
}

void HleBios::returnFromGuestCall(CpuContext& cpu, uint8_t* ram, size_t ramSize) {
    if (pendingCalls.empty()) return;
    // Only the newest record is continued. A kernel call made from inside a callback pushes its
    // own record above this one, and that record is finished first.
    PendingCall& active = pendingCalls.back();
    // An interrupt chain walk keeps its position in the record, so walkChain continues from there.
    if (active.kind == PendingCall::kIrqChain) {
        Call call{cpu, ram, ramSize, {}};
        walkChain(call);
        return;
    }
    if (active.nextCallback < active.callbacks.size()) {
        const uint32_t next = active.callbacks[active.nextCallback++];
        callGuest(cpu, next, 0);
        return;
    }
    // After the last callback, the service's saved v0 and ra are restored, so the guest sees the
    // original call return normally.
    const uint32_t ra = active.savedRa, v0 = active.savedV0;
    pendingCalls.pop_back();
    cpu.setReg(kV0, v0);
    returnTo(cpu, ra);
}

}  // namespace zevrik
