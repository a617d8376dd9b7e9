// Engine lifecycle, the frame loop and the lazy device catch-up.
#include "core/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "core/engine/pad_word.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "ENGINE";

}  // namespace

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::Engine() {
    // The Engine logs from its destructor at process exit: the logger must be
    // built first so that it is destroyed after the Engine.
    Logger::instance();
    inputState = &InputState::instance();
    ram.assign(kRamSize, 0);
    scratchpad.assign(kScratchpadSize, 0);
    createDevices();
}

Engine::~Engine() {
    shutdown();
}

bool Engine::init(const EngineConfig& engineConfig) {
    config = engineConfig;
    reset();
    wireHooks();
    // The kernel emulation is initialised here once it is part of the Engine.
    state = EngineState::Ready;
    logInfo(kChannel, "Zevrik Core Engine initialized successfully.");
    return true;
}

void Engine::reset() {
    std::fill(ram.begin(), ram.end(), uint8_t{0});
    std::fill(scratchpad.begin(), scratchpad.end(), uint8_t{0});
    cpu.reset();
    frameCounter = 0;
    sio0Step = 0;
    sio0RxFifo.clear();
    sio0Ctrl = sio0Mode = sio0Baud = 0;
    sio0Ack = sio0IrqLatch = 0;
    sio0AckCountdown = 0;
    irqStatus = irqMask = 0;
    lastDeviceSync = currentCycle = nextDeadline = 0;
    recompSyncCycle = ~uint64_t{0};
    baseCycles = 0;
    recompEnabled = false;
    inRecompBlock = false;
    for (RootCounter& timer : timers) timer = RootCounter{};
    rebuildWriteWatch();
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

    while (cpu.instructionCount + baseCycles < target) {
        if (state != EngineState::Running) break;
        if (config.hleBios) {
            runHleKernel();
            if (state != EngineState::Running) break;
        }
        if (stepHook && !stepHook(cpu)) {
            state = EngineState::Stopped;
            break;
        }
        if (recompEnabled && runRecompBlock()) {
            if (currentCycle >= nextDeadline) syncDevices(currentCycle);
            continue;
        }
        cpu.step();
        currentCycle = cpu.instructionCount + baseCycles;
        if (currentCycle >= nextDeadline) syncDevices(currentCycle);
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
    // The frame's trace records are written here once traces are part of the Engine.
}

void Engine::syncDevices(uint64_t cycle) {
    if (cycle > lastDeviceSync) {
        const auto delta = static_cast<uint32_t>(cycle - lastDeviceSync);
        tickTimers(delta);
        tickSio0(delta);
        // The SPU, CD-ROM, MDEC and DMA are advanced here once they are wired.
        lastDeviceSync = cycle;
    }
    scheduleNextEvent();
}

void Engine::scheduleNextEvent() {
    nextDeadline = eagerDevices ? lastDeviceSync + 1
                                : lastDeviceSync + std::min(cyclesToNextEvent(), kMaxEventDistance);
}

bool Engine::flushMemoryCards() {
    bool ok = true;
    for (MemoryCard* card : memoryCards) {
        if (card && card->dirty && !card->writeCardFile()) ok = false;
    }
    return ok;
}

void Engine::shutdown() {
    // The trace's end record is written here once traces are part of the Engine.
    traceSink = nullptr;
    traceFile.reset();
    state = EngineState::Stopped;
    logInfo(kChannel, "Zevrik Core Engine shutdown.");
}

uint16_t Engine::padButtons() const {
    return composePadWord(scriptedPresses, frameCounter, livePadBits, inputState);
}

uint16_t Engine::scriptedButtons() const {
    return activeScriptedButtons(scriptedPresses, frameCounter);
}

// The device wiring, the high-level kernel, recompiled code and the RAM write
// watch join the Engine through these; until then they do nothing.
void Engine::createDevices() {
    ramDma = std::make_unique<RamDma>(*this);
}

void Engine::runHleKernel() {
    if (!hleBios) return;
}

bool Engine::runRecompBlock() {
    return false;
}

void Engine::rebuildWriteWatch() {
    writeWatch.clear();
}

void Engine::onRamWordWritten(uint32_t) {}

void Engine::onRamRangeWritten(uint32_t, uint32_t) {}

}  // namespace zevrik
