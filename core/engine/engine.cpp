// Engine lifecycle, the frame loop and the lazy device catch-up.
#include "core/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "core/bios/hle_bios.h"
#include "core/engine/pad_word.h"
#include "core/trace/trace_hash.h"
#include "core/util/hex.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "ENGINE";

// Registers the kernel loop looks at.
constexpr uint32_t kA0 = 4, kA1 = 5, kA2 = 6, kT1 = 9;
constexpr uint32_t kCardSectorBytes = 128;

// The kernel services that fill guest memory without going through the bus;
// the RAM range they write is reported to the write watch after the call.
bool bulkWriteRange(const CpuContext& cpu, uint32_t physicalPc, uint32_t& start, uint32_t& length) {
    const uint32_t function = cpu.regs[kT1];
    if (physicalPc == HleBios::kTableA) {
        if (function == 0x02) {  // read
            start = cpu.regs[kA1], length = cpu.regs[kA2];
            return true;
        }
        if (function == 0x2A || function == 0x2B) {  // memcpy, memset
            start = cpu.regs[kA0], length = cpu.regs[kA2];
            return true;
        }
    } else if (physicalPc == HleBios::kTableB) {
        if (function == 0x34) {  // read
            start = cpu.regs[kA1], length = cpu.regs[kA2];
            return true;
        }
        if (function == 0x4F) {  // read_card_sector
            start = cpu.regs[kA2], length = kCardSectorBytes;
            return true;
        }
    }
    return false;
}

}  // namespace

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::Engine() {
    // The Engine logs from its destructor at process exit: the logger must be
    // built first so that it is destroyed after the Engine.
    Logger::instance();
    hleBios = &HleBios::instance();
    inputState = &InputState::instance();
    discSectorSource.bind(&disc);
    ram.assign(kRamSize, 0);
    scratchpad.assign(kScratchpadSize, 0);
    createDevices();
}

Engine::~Engine() {
    // A front end that shut the Engine down has logged the line already, and
    // one that never set it up has nothing to shut down: only a machine still
    // ready or running logs it here. A trace is ended in every case.
    if (state == EngineState::Ready || state == EngineState::Running) {
        shutdown();
    } else {
        closeTrace();
    }
}

bool Engine::init(const EngineConfig& engineConfig) {
    config = engineConfig;
    reset();
    wireHooks();
    if (config.hleBios) {
        hleBios->init();
        hleBios->disc = &disc;
    }
    state = EngineState::Ready;
    logInfo(kChannel, "Zevrik Core Engine initialized successfully.");
    return true;
}

void Engine::reset() {
    std::fill(ram.begin(), ram.end(), uint8_t{0});
    std::fill(scratchpad.begin(), scratchpad.end(), uint8_t{0});
    cpu.reset();
    gpu.reset();
    spu.reset();
    hleBios->reset();
    frameCounter = 0;
    sio0Step = 0;
    sio0RxFifo.clear();
    sio0Ctrl = sio0Mode = sio0Baud = 0;
    sio0Ack = sio0IrqLatch = 0;
    sio0AckCountdown = 0;
    irqStatus = irqMask = 0;
    lastDeviceSync = currentCycle = nextDeadline = 0;
    deviceEventKnown = false;
    recompSyncCycle = ~uint64_t{0};
    baseCycles = 0;
    recompEnabled = false;
    inRecompBlock = false;
    for (RootCounter& timer : timers) timer = RootCounter{};
    resetRecomp();  // recompiled-code tables emptied, write watch rebuilt
    createDevices();
    state = EngineState::Ready;
}

void Engine::runFrame() {
    if (state != EngineState::Running) return;

    float factor = speed;
    if (inputState && inputState->test(kActionTurbo)) factor *= 2.0f;
    // A factor that is not a positive number gives a frame without guest time.
    const float budgetCycles = factor * static_cast<float>(kCyclesPerFrame);
    uint64_t budget = 0;
    if (budgetCycles > 0.0f) budget = budgetCycles < 0x1p62f ? static_cast<uint64_t>(budgetCycles) : uint64_t{1} << 62;
    const uint64_t target = cpu.instructionCount + baseCycles + budget;
    frameTargetCycle = target;
    // A front end may have changed a device between frames: the next
    // scheduling searches anew.
    deviceEventKnown = false;

    if (!config.hleBios && !stepHook && !recompEnabled) {
        // Nothing but the interpreter runs: no hook or kernel can stop the
        // machine within the frame. The CPU runs up to the next device event
        // by itself, keeping currentCycle up to date after every instruction.
        while (cpu.instructionCount + baseCycles < target) {
            cpu.runUntil(currentCycle, baseCycles, target, nextDeadline);
            if (currentCycle >= nextDeadline) syncDevices(currentCycle);
        }
    } else {
        // Every trap address lies below the end of the kernel's trap range.
        const uint32_t trapEnd = config.hleBios ? HleBios::kTrapRangeEnd : 0;
        // Entering an interrupt costs no cycles and neither does the kernel,
        // so an interrupt that nothing clears is taken again at once after
        // every kernel return and the clock never reaches the target.
        uint64_t kernelEntryClock = ~uint64_t{0};
        uint32_t stalledEntries = 0;
        while (cpu.instructionCount + baseCycles < target) {
            if (state != EngineState::Running) break;
            if ((cpu.pc & kPhysicalMask) < trapEnd) {
                const uint64_t clock = cpu.instructionCount + baseCycles;
                if (clock != kernelEntryClock) {
                    kernelEntryClock = clock;
                    stalledEntries = 0;
                } else if (++stalledEntries == kMaxStalledKernelEntries) {
                    logError(kChannel, "guest time stands still: the HLE kernel is entered again at once after every "
                                       "return (EPC 0x" + hex8(cpu.epc) + ")");
                    state = EngineState::Stopped;
                    break;
                }
                runHleKernel();
                if (state != EngineState::Running) break;
            }
            if (!recompEnabled) {
                // This pass and the following ones, in the same order (trap
                // check, hook, step, deadline), inside the CPU until the next
                // pass that needs the Engine: a pc in the trap range, the
                // deadline or the target. Only the kernel loop and the hook
                // change the state within a frame, so the state test of the
                // passes run by the CPU cannot fail.
                if (cpu.runGuarded(currentCycle, baseCycles, target, nextDeadline, trapEnd,
                                   stepHook ? &stepHook : nullptr) ==
                    CpuContext::RunStop::Hook) {
                    state = EngineState::Stopped;
                    break;
                }
                if (currentCycle >= nextDeadline) syncDevices(currentCycle);
                continue;
            }
            if (stepHook && !stepHook(cpu)) {
                state = EngineState::Stopped;
                break;
            }
            if (runRecompBlock()) {
                if (currentCycle >= nextDeadline) syncDevices(currentCycle);
                continue;
            }
            cpu.step();
            currentCycle = cpu.instructionCount + baseCycles;
            if (currentCycle >= nextDeadline) syncDevices(currentCycle);
        }
    }
    endFrame();
}

void Engine::endFrame() {
    syncDevices(currentCycle);
    irqStatus |= 1u << kIrqVblank;
    updateIrqLine();
    ++frameCounter;
    if (widescreen) widescreen->advanceFrame();
    for (MemoryCard* card : memoryCards) {
        if (card && card->dirty) card->writeCardFile();
    }
    if (traceSink) {
        const auto frame = static_cast<uint32_t>(frameCounter);
        traceSink->vsync(frame, std::string(), 0);
        traceSink->ckpt("vsync_" + std::to_string(frame), cpu.pc, trace::hashGpr(cpu),
                        trace::hashRam(ram.data(), ram.size(), trace::defaultRamMasks()),
                        trace::hashBytes(scratchpad.data(), scratchpad.size()),
                        trace::hashBytes(gpu.vram.data(), gpu.vram.size() * sizeof(uint16_t)));
    }
}

void Engine::syncDevices(uint64_t cycle) {
    catchUpDevices(cycle);
    scheduleNextEvent();
}

void Engine::catchUpDevices(uint64_t cycle) {
    if (cycle > lastDeviceSync) {
        const auto delta = static_cast<uint32_t>(cycle - lastDeviceSync);
        tickTimers(delta);
        tickSio0(delta);
        spu.tick(delta);
        if (cdrom) cdrom->tick(delta);
        if (mdec) mdec->tick(delta);
        if (dma) dma->tick(delta);
        lastDeviceSync = cycle;
    }
}

void Engine::scheduleNextEvent() {
    deviceEventKnown = !eagerDevices;
    if (deviceEventKnown) {
        const uint64_t cycles = cyclesToNextEvent();
        deviceEventAt = cycles > kNoDeviceEvent - lastDeviceSync ? kNoDeviceEvent : lastDeviceSync + cycles;
    }
    setDeadlineFromEvent();
}

// The deadline scheduleNextEvent sets for the event it found last.
void Engine::setDeadlineFromEvent() {
    nextDeadline = eagerDevices ? lastDeviceSync + 1 : std::min(deviceEventAt, lastDeviceSync + kMaxEventDistance);
    if (inRecompBlock) recompContext.deadline = std::min(recompContext.deadline, nextDeadline);
}

bool Engine::flushMemoryCards() {
    bool ok = true;
    for (MemoryCard* card : memoryCards) {
        if (card && card->dirty && !card->writeCardFile()) ok = false;
    }
    return ok;
}

void Engine::shutdown() {
    closeTrace();
    state = EngineState::Stopped;
    logInfo(kChannel, "Zevrik Core Engine shutdown.");
}

uint16_t Engine::padButtons() const {
    return composePadWord(scriptedPresses, frameCounter, livePadBits, inputState);
}

uint16_t Engine::scriptedButtons() const {
    return activeScriptedButtons(scriptedPresses, frameCounter);
}

void Engine::runHleKernel() {
    if (!isHleTrapAddress(cpu.pc & kPhysicalMask)) return;
    for (uint32_t served = 0;; ++served) {
        const uint32_t physicalPc = cpu.pc & kPhysicalMask;
        if (served == kMaxTrapsPerCall) {
            logError(kChannel, "HLE kernel did not return to guest code");
            state = EngineState::Stopped;
            return;
        }
        if (traceSink && physicalPc == HleBios::kExceptionTrap && ((cpu.cause >> 2) & 0x1F) == 0) traceInterrupt();
        uint32_t start = 0, length = 0;
        const bool bulkWrite = !writeWatch.empty() && bulkWriteRange(cpu, physicalPc, start, length);
        if (!hleBios->handleTrap(cpu, ram.data(), ram.size())) return;
        if (bulkWrite) onRamRangeWritten(start, length);
        if (!isHleTrapAddress(cpu.pc & kPhysicalMask)) return;
    }
}

// The "irq" trace record: the first pending, unmasked source.
void Engine::traceInterrupt() {
    const uint32_t pending = irqStatus & irqMask;
    const char* source = "other";
    if (pending & (1u << kIrqVblank))
        source = "vblank";
    else if (pending & (1u << kIrqCdrom))
        source = "cd";
    else if (pending & (1u << kIrqDma))
        source = "dma";
    else if (pending & (7u << kIrqTimer0))
        source = "timer";
    traceSink->irq(source, cpu.epc);
}

}  // namespace zevrik
