// The bus: main RAM and its mirrors, the scratchpad, and the I/O map with the
// width handling of each register block. RAM and scratchpad accesses are plain
// byte-array accesses; only I/O accesses catch the devices up.
#include <cstring>

#include "core/engine/engine.h"

#include "core/bios/hle_bios.h"

namespace zevrik {

namespace {

// Main RAM answers every address with these bits all 0.
constexpr uint32_t kRamSelect = 0x1F800000;

// I/O register addresses (physical).
constexpr uint32_t kSio0Data = 0x1F801040;
constexpr uint32_t kSio0Status = 0x1F801044;
constexpr uint32_t kSio0Mode = 0x1F801048;
constexpr uint32_t kSio0Control = 0x1F80104A;
constexpr uint32_t kSio0Baud = 0x1F80104E;
constexpr uint32_t kIStat = 0x1F801070;
constexpr uint32_t kIMask = 0x1F801074;
constexpr uint32_t kDmaFirst = 0x1F801080, kDmaLast = 0x1F8010FF;
constexpr uint32_t kTimerFirst = 0x1F801100, kTimerLast = 0x1F80112F;
constexpr uint32_t kCdromFirst = 0x1F801800, kCdromLast = 0x1F801803;
constexpr uint32_t kGp0 = 0x1F801810;  // GPUREAD when read
constexpr uint32_t kGp1 = 0x1F801814;  // GPUSTAT when read
constexpr uint32_t kMdecFirst = 0x1F801820, kMdecLast = 0x1F801827;
constexpr uint32_t kSpuFirst = 0x1F801C00, kSpuLast = 0x1F801DFF;
constexpr uint32_t kSpuKeyOnLow = 0x1F801D88;   // voices 0-15
constexpr uint32_t kSpuKeyOnHigh = 0x1F801D8A;  // voices 16-23

constexpr bool inRange(uint32_t a, uint32_t first, uint32_t last) {
    return a - first <= last - first;
}

// Little-endian access of `size` bytes at `offset` of a power-of-two sized
// memory, every byte offset wrapping at its end.
inline uint32_t loadLittle(const uint8_t* base, uint32_t offset, uint32_t size, uint32_t mask) {
    if (offset + size <= mask + 1) [[likely]] {
        switch (size) {
        case 4: {
            uint32_t v;
            std::memcpy(&v, base + offset, 4);
            return v;
        }
        case 2: {
            uint16_t v;
            std::memcpy(&v, base + offset, 2);
            return v;
        }
        default: return base[offset];
        }
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint32_t{base[(offset + i) & mask]} << (8 * i);
    return v;
}

inline void storeLittle(uint8_t* base, uint32_t offset, uint32_t value, uint32_t size, uint32_t mask) {
    if (offset + size <= mask + 1) [[likely]] {
        switch (size) {
        case 4: std::memcpy(base + offset, &value, 4); return;
        case 2: {
            const auto half = static_cast<uint16_t>(value);
            std::memcpy(base + offset, &half, 2);
            return;
        }
        default: base[offset] = static_cast<uint8_t>(value); return;
        }
    }
    for (uint32_t i = 0; i < size; ++i) base[(offset + i) & mask] = static_cast<uint8_t>(value >> (8 * i));
}

// Registers whose value does not move with time between device events: the
// devices behind them change only at an event they report (CD-ROM, DMA,
// SIO0) or never with time (GPU, interrupt controller). Timers, the SPU and
// the MDEC count or mix between events, and are caught up for every access.
inline bool isTimeFreeRead(uint32_t physical) {
    return physical == kIStat || physical == kIMask || physical == kGp0 || physical == kGp1 ||
           inRange(physical, kCdromFirst, kCdromLast) || inRange(physical, kDmaFirst, kDmaLast) ||
           inRange(physical, kSio0Data, kSio0Baud + 1);
}

// Of the time-free registers, those whose read changes nothing: all but the
// data ports, whose read takes their next byte or word (SIO0 data, GPUREAD,
// the CD-ROM response and data FIFOs).
inline bool isSideEffectFreeRead(uint32_t physical) {
    return physical != kSio0Data && physical != kGp0 && physical != kCdromFirst + 1 && physical != kCdromFirst + 2;
}

// Writes that no device reads back in time and that move no device event.
inline bool isTimeFreeWrite(uint32_t physical) {
    return physical == kIStat || physical == kIMask || physical == kGp0 || physical == kGp1;
}

// Writes that may move a device event (a timer setting, a CD-ROM command, a
// DMA start, an SIO0 exchange, MDEC input a paced DMA waits on); the others
// (GPU, SPU, interrupt controller) never do.
inline bool movesDeviceEvents(uint32_t physical) {
    return !isTimeFreeWrite(physical) && !inRange(physical, kSpuFirst, kSpuLast);
}

inline bool isRam(uint32_t address) {
    return (address & kRamSelect) == 0;
}

inline bool isScratchpad(uint32_t address) {
    return (address & Engine::kPhysicalMask & ~Engine::kScratchpadMask) == Engine::kScratchpadBase;
}

}  // namespace

void Engine::wireHooks() {
    cpu.setBus([this](uint32_t address, uint32_t size) { return busRead(address, size); },
               [this](uint32_t address, uint32_t value, uint32_t size) { busWrite(address, value, size); });
    // What busRead and busWrite do for RAM, so that the interpreter may skip
    // the call: the same decoding, the same charge for data reads, and every
    // store while the write watch is in use still goes through busWrite.
    RamView view;
    view.memory = &ram;
    view.mask = kRamMask;
    view.select = kRamSelect;
    view.readCycles = &baseCycles;
    view.readCost = kRamDataReadCycles;
    view.storeWatch = &writeWatch;
    cpu.setRamView(view);
    hleBios->setIoHooks([this](uint32_t address, uint32_t size) { return busRead(address, size); },
                        [this](uint32_t address, uint32_t value, uint32_t size) { busWrite(address, value, size); });
}

// The catch-up before an I/O access. The deadline it would schedule is
// replaced by the one scheduled after the access, and nothing in between
// reads it: outside a recompiled block the first scheduling is skipped. Inside
// one it stays, since it may lower the block's own deadline.
//
// An access short of the devices' next event whose register does not change
// with time leaves the catch-up to a later one: the devices cross no event
// up to here, so the register reads the same now, and catching up in one
// piece or in two ends in the same state. Only the interrupt line could tell,
// and it changes only at events.
void Engine::catchUpAround() {
    catchUpDevices(syncCycle());
    if (inRecompBlock) scheduleNextEvent();
}

// The scheduling after an I/O access: the event found last still holds when
// the catch-up stayed short of it and the access moved no event.
void Engine::rescheduleAfterAccess(bool eventMayMove) {
    if (!eventMayMove && deviceEventAhead(lastDeviceSync))
        setDeadlineFromEvent();
    else
        scheduleNextEvent();
}

uint32_t Engine::busRead(uint32_t address, uint32_t size) {
    if (isRam(address)) {
        // An instruction fetch is made at the pc and costs nothing beyond its
        // instruction; every other read of RAM costs 4 cycles.
        if (address != cpu.pc) baseCycles += kRamDataReadCycles;
        return loadLittle(ram.data(), address & kRamMask, size, kRamMask);
    }
    if (isScratchpad(address)) return loadLittle(scratchpad.data(), address & kScratchpadMask, size, kScratchpadMask);
    const uint32_t physical = address & kPhysicalMask;
    if (isTimeFreeRead(physical) && deviceEventAhead(syncCycle())) {
        const uint32_t value = ioRead(physical, size);
        // Up to the next event nothing but the owner's own code changes what
        // such a register reads, and reading it changes nothing.
        if (isSideEffectFreeRead(physical)) cpu.steadyRead = {address, size, value, deviceEventAt};
        return value;
    }
    catchUpAround();
    const uint32_t value = ioRead(physical, size);
    rescheduleAfterAccess(false);
    cpu.steadyRead.size = 0;  // whatever the catch-up vouched for may have moved on
    return value;
}

void Engine::busWrite(uint32_t address, uint32_t value, uint32_t size) {
    if (isRam(address)) {
        const uint32_t offset = address & kRamMask;
        storeLittle(ram.data(), offset, value, size, kRamMask);
        if (!writeWatch.empty()) onRamWordWritten(offset);
        return;
    }
    if (isScratchpad(address)) {
        storeLittle(scratchpad.data(), address & kScratchpadMask, value, size, kScratchpadMask);
        return;
    }
    const uint32_t physical = address & kPhysicalMask;
    if (isTimeFreeWrite(physical) && deviceEventAhead(syncCycle())) {
        ioWrite(physical, value, size);
        return;
    }
    catchUpAround();
    ioWrite(physical, value, size);
    rescheduleAfterAccess(movesDeviceEvents(physical));
}

uint32_t Engine::ioRead(uint32_t physical, uint32_t size) {
    switch (physical) {
    case kSio0Data: return readSio0Data();
    case kSio0Status: return readSio0Status();
    case kSio0Mode: return sio0Mode;
    case kSio0Control: return sio0Ctrl;
    case kSio0Baud: return sio0Baud;
    case kIStat: return irqStatus;
    case kIMask: return irqMask;
    case kGp0: return gpu.readGpuread();
    case kGp1: return gpu.readGpustat();
    default: break;
    }
    if (inRange(physical, kTimerFirst, kTimerLast)) return readTimer(physical);
    if (inRange(physical, kDmaFirst, kDmaLast)) {
        if (!dma) return 0;
        const uint32_t offset = physical - kDmaFirst;
        const uint32_t word = dma->read(offset & ~3u);
        if (size == 1) return (word >> (8 * (offset & 3))) & 0xFF;
        if (size == 2) return (word >> (8 * (offset & 2))) & 0xFFFF;
        return word;
    }
    if (inRange(physical, kMdecFirst, kMdecLast)) return mdec ? mdec->read(physical - kMdecFirst) : 0;
    if (inRange(physical, kCdromFirst, kCdromLast)) {
        if (!cdrom) return 0;
        const uint32_t offset = physical - kCdromFirst;
        return size == 1 ? cdrom->read8(offset) : size == 2 ? cdrom->read16(offset) : cdrom->read32(offset);
    }
    if (inRange(physical, kSpuFirst, kSpuLast)) {
        const uint32_t v = spu.readRegister(physical & ~1u);
        if (size == 4) return v | uint32_t{spu.readRegister((physical & ~1u) + 2)} << 16;
        if (size == 1) return (physical & 1) ? v >> 8 : v & 0xFF;
        return v;
    }
    return 0;
}

void Engine::ioWrite(uint32_t physical, uint32_t value, uint32_t size) {
    switch (physical) {
    case kSio0Data: writeSio0Data(static_cast<uint8_t>(value)); return;
    case kSio0Mode:
        sio0Mode = value & 0xFFFF;
        if (size == 4) writeSio0Control(static_cast<uint16_t>(value >> 16));
        return;
    case kSio0Control: writeSio0Control(static_cast<uint16_t>(value)); return;
    case kSio0Baud: sio0Baud = value & 0xFFFF; return;
    case kIStat:
        irqStatus &= value;
        updateIrqLine();
        return;
    case kIMask:
        irqMask = value & kIrqMaskBits;
        updateIrqLine();
        return;
    case kGp0: gpu.writeGp0(value); return;
    case kGp1: gpu.writeGp1(value); return;
    default: break;
    }
    if (inRange(physical, kTimerFirst, kTimerLast)) {
        writeTimer(physical, value);
        return;
    }
    if (inRange(physical, kSpuFirst, kSpuLast)) {
        writeSpuRegister(physical, value, size);
        return;
    }
    if (inRange(physical, kDmaFirst, kDmaLast)) {
        if (!dma) return;
        const uint32_t offset = physical - kDmaFirst;
        if (size == 1) {
            const uint32_t shift = 8 * (offset & 3);
            dma->write(offset & ~3u, (value & 0xFF) << shift, 0xFFu << shift);
        } else if (size == 2) {
            const uint32_t shift = 8 * (offset & 2);
            dma->write(offset & ~3u, (value & 0xFFFF) << shift, 0xFFFFu << shift);
        } else {
            dma->write(offset & ~3u, value, 0xFFFFFFFF);
        }
        return;
    }
    if (inRange(physical, kMdecFirst, kMdecLast)) {
        if (mdec) mdec->write(physical - kMdecFirst, value);
        return;
    }
    if (inRange(physical, kCdromFirst, kCdromLast)) {
        if (cdrom) cdrom->write(physical - kCdromFirst, static_cast<uint8_t>(value));
        return;
    }
}

// The SPU's 16-bit registers seen through 8-, 16- and 32-bit guest stores,
// and the key-on report to the front end's listener.
void Engine::writeSpuRegister(uint32_t address, uint32_t value, uint32_t size) {
    const uint32_t reg = address & ~1u;
    uint32_t written;
    if (size == 1 && (address & 1))
        written = (value & 0xFF) << 8;
    else
        written = value & 0xFFFF;
    spu.writeRegister(reg, static_cast<uint16_t>(written));
    if (size == 4) spu.writeRegister(reg + 2, static_cast<uint16_t>(value >> 16));
    if (!spuKeyOnListener) return;
    if (reg == kSpuKeyOnLow && written != 0) spuKeyOnListener(written);
    if (reg == kSpuKeyOnHigh && (written & 0xFF) != 0) spuKeyOnListener((written & 0xFF) << 16);
    if (size == 4 && reg == kSpuKeyOnLow && (value >> 16) != 0) spuKeyOnListener(value & 0xFF0000);
}

uint32_t Engine::RamDma::read32(uint32_t address) {
    uint32_t v;
    std::memcpy(&v, engine->ram.data() + (address & kRamMask & ~3u), 4);
    return v;
}

void Engine::RamDma::write32(uint32_t address, uint32_t value) {
    const uint32_t offset = address & kRamMask & ~3u;
    std::memcpy(engine->ram.data() + offset, &value, 4);
    if (!engine->writeWatch.empty()) {
        ++engine->writeGeneration;
        engine->onRamWordWritten(offset);
    }
}

}  // namespace zevrik
