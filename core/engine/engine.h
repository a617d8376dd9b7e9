#pragma once
// The Engine: the one process-wide object that joins the devices into a
// PlayStation machine and runs it frame by frame. It owns main RAM, the
// scratchpad, the CPU and the devices, decodes the bus, keeps the interrupt
// controller, the three root counters and the SIO0 pad and memory-card port,
// and catches the devices up lazily, only when the machine reaches the next
// device event, when the guest touches an I/O register, and at frame end.
//
// The Engine and its devices live on the front end's one thread.

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/gameplay_patch.h"
#include "core/engine/input_script.h"
#include "core/engine/input_state.h"
#include "core/engine/recomp.h"
#include "core/engine/root_counter.h"
#include "core/disc/disc_image.h"
#include "core/disc/disc_sector_source.h"
#include "core/hw/cdrom.h"
#include "core/hw/cpu.h"
#include "core/hw/dma.h"
#include "core/hw/gpu.h"
#include "core/hw/mdec.h"
#include "core/hw/memory_card.h"
#include "core/hw/spu.h"
#include "core/hw/widescreen_state.h"
#include "core/hw/xa_decoder.h"
#include "core/trace/trace_writer.h"

namespace zevrik {

class HleBios;

enum class EngineState : uint32_t {
    Created = 0,
    Ready = 1,
    Running = 2,
    Stopped = 4,
};

struct EngineConfig {
    std::string label;     // kept, not interpreted
    bool hleBios = true;   // run the high-level kernel
    bool spareFlag = true; // kept, not interpreted
};

class Engine {
public:
    // Machine constants.
    static constexpr uint32_t kRamSize = 0x200000;
    static constexpr uint32_t kRamMask = kRamSize - 1;
    static constexpr uint32_t kScratchpadSize = 0x400;
    static constexpr uint32_t kScratchpadMask = kScratchpadSize - 1;
    static constexpr uint32_t kScratchpadBase = 0x1F800000;
    static constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
    static constexpr uint32_t kRamDataReadCycles = 4;
    static constexpr uint64_t kCyclesPerFrame = 564480;  // 33,868,800 Hz / 60
    static constexpr uint64_t kMaxEventDistance = uint64_t{1} << 40;
    static constexpr uint32_t kDefaultStack = 0x801FFFF0;
    static constexpr uint32_t kMaxTrapsPerCall = 4096;
    // Kernel entries in a row, within one frame, with no guest time passing
    // between them (an interrupt taken again at once after every return)
    // before the frame loop gives up.
    static constexpr uint32_t kMaxStalledKernelEntries = 4096;

    // Interrupt sources (bits of I_STAT and I_MASK).
    static constexpr uint32_t kIrqVblank = 0;
    static constexpr uint32_t kIrqCdrom = 2;
    static constexpr uint32_t kIrqDma = 3;
    static constexpr uint32_t kIrqTimer0 = 4;
    static constexpr uint32_t kIrqSio0 = 7;
    static constexpr uint32_t kIrqMaskBits = 0x7FF;

    // SIO0.
    static constexpr uint32_t kSio0FifoDepth = 8;
    static constexpr uint32_t kSio0AckDelay = 1344;
    static constexpr uint32_t kSio0StepCard = 6;

    // Whole words of main RAM for the DMA controller.
    struct RamDma : hw::DmaMemory {
        explicit RamDma(Engine& owner) : engine(&owner) {}
        uint32_t read32(uint32_t address) override;
        void write32(uint32_t address, uint32_t value) override;

        Engine* engine;
    };

    static Engine& instance();

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Lifecycle and frame loop (engine.cpp).
    bool init(const EngineConfig& engineConfig);
    void reset();
    void runFrame();
    void syncDevices(uint64_t cycle);
    void catchUpDevices(uint64_t cycle);  // syncDevices without the scheduling
    void scheduleNextEvent();
    bool flushMemoryCards();
    void shutdown();
    uint16_t padButtons() const;
    uint16_t scriptedButtons() const;

    // Bus (engine_bus.cpp).
    void wireHooks();
    uint32_t busRead(uint32_t address, uint32_t size);
    void busWrite(uint32_t address, uint32_t value, uint32_t size);
    uint32_t ioRead(uint32_t physical, uint32_t size);
    void ioWrite(uint32_t physical, uint32_t value, uint32_t size);

    // Interrupt controller and root counters (engine_irq.cpp).
    void raiseIrq(uint32_t n);
    void updateIrqLine();
    void tickTimers(uint32_t cycles);
    void runTimerEvents(uint32_t n, uint32_t ticks);  // tickTimers past the next event of counter n
    uint64_t cyclesToNextEvent() const;
    uint32_t readTimer(uint32_t physical);
    void writeTimer(uint32_t physical, uint32_t value);

    // SIO0 (engine_sio0.cpp).
    uint32_t readSio0Status() const;
    uint8_t readSio0Data();
    void writeSio0Data(uint8_t byte);
    void writeSio0Control(uint16_t value);
    void tickSio0(uint32_t cycles);
    uint16_t wirePadWord() const;

    // Device wiring (engine_devices.cpp), boot (engine_boot.cpp) and save
    // states (engine_state.cpp).
    void feedXaSector(const uint8_t* sector);
    void setWidescreen(int32_t num, int32_t den);
    // On false `error` (when given) holds why the image could not be opened,
    // or stays empty when the failure came later (the ERROR line says which).
    bool bootDisc(const std::string& path, std::string* error = nullptr);
    bool bootExecutable(const uint8_t* data, size_t size);
    void saveState(std::vector<uint8_t>& out);
    bool loadState(const std::vector<uint8_t>& data, std::string* error);
    void serializeState(StateIO& io);
    uint64_t patchListHash() const;
    void createDevices();

    // The kernel loop and the RAM write watch (engine.cpp, engine_patches.cpp).
    void runHleKernel();
    bool runRecompBlock();
    void rebuildWriteWatch();
    void onRamWordWritten(uint32_t offset);
    void onRamRangeWritten(uint32_t address, uint32_t length);

    // Gameplay patches and the RAM write watch (engine_patches.cpp).
    static constexpr uint32_t kWatchWords = kRamSize / 128;
    void setPatches(std::vector<GameplayPatch> list);
    void handleWatchedWrite(uint32_t offset);
    void applyPatchesAt(uint32_t offset);

    // Objects a front end hands over to the machine (engine_harness.cpp).
    // None is owned: the caller keeps each alive while it is attached.
    void attachMemoryCard(uint32_t slot, MemoryCard* card);
    void setScriptedPresses(std::vector<ScriptedPress> presses);
    void setRecompModules(std::vector<const RecompModule*> modules, uint32_t quantum);
    void setSpuKeyOnHook(std::function<void(uint32_t)> hook);
    // The step hook: setCpuHook's is called before every instruction (or
    // pass of the recompiled-code loop), setCpuWatchHook's only where its
    // watch marks the pc. Either replaces the other; an empty one removes it.
    void setCpuHook(std::function<bool(CpuContext&)> hook);
    void setCpuWatchHook(CpuContext::StepHook hook);
    // Machine time: executed instructions plus the extra cycles charged.
    uint64_t cycleCount() const { return cpu.instructionCount + baseCycles; }

    // Recompiled code (engine_recomp.cpp). registerRecompModules runs at
    // every boot, after the executable is in RAM.
    void registerRecompModules();
    void activateRecompModule(uint32_t index);
    void deactivateRecompModule(uint32_t index);
    void invalidateRecompAt(uint32_t offset);
    bool findRecompModule(uint32_t pc);
    void saveRecompContext();
    void restoreRecompContext();
    void resetRecomp();

    uint32_t irqStatus = 0;
    uint32_t irqMask = 0;
    RootCounter timers[3];
    uint64_t lastDeviceSync = 0;
    uint64_t currentCycle = 0;
    uint64_t nextDeadline = 0;
    // The devices' next event as a machine cycle (kNoDeviceEvent: none), as
    // scheduleNextEvent last found it. It stays right while the devices are
    // only caught up short of it and no register write moves it, so an I/O
    // access in between needs no new search (see engine_bus.cpp).
    static constexpr uint64_t kNoDeviceEvent = ~uint64_t{0};
    uint64_t deviceEventAt = kNoDeviceEvent;
    bool deviceEventKnown = false;
    bool eagerDevices = false;
    uint64_t recompSyncCycle = ~uint64_t{0};
    uint64_t baseCycles = 0;
    EngineState state = EngineState::Created;
    EngineConfig config;
    CpuContext cpu;
    Gpu gpu;
    std::unique_ptr<WidescreenState> widescreen;
    Spu spu;
    HleBios* hleBios = nullptr;
    DiscImage disc;
    InputState* inputState = nullptr;
    hw::DiscSectorSource discSectorSource;
    hw::SectorSource* sectorSourceOverride = nullptr;  // not owned
    std::unique_ptr<RamDma> ramDma;
    std::unique_ptr<CdromController> cdrom;
    std::unique_ptr<DmaController> dma;
    std::unique_ptr<MdecDecoder> mdec;
    XaDecoder xaDecoder;
    XaResampler xaResampler;
    std::vector<int16_t> xaDecoded;
    std::vector<int16_t> xaResampled;
    CpuContext::StepHook stepHook;
    std::function<bool(CpuContext&)> stepFunction;  // what setCpuHook's stepHook calls

    // Recompiled code and gameplay patches. The front end sets the module
    // list and the quantum before boot; bitmaps hold one bit per RAM word and
    // are empty or kWatchWords long.
    std::vector<const RecompModule*> recompModules;  // not owned
    std::vector<RecompLiveRange> liveRecompRanges;
    uint32_t recompQuantum = 1;
    bool recompEnabled = false;
    bool inRecompBlock = false;
    std::vector<RecompModuleState> recompRecords;
    std::vector<uint32_t> recompWordIndex;  // per RAM word: 0, or 1 + first chain entry
    std::vector<RecompChainEntry> recompChains;
    std::vector<uint32_t> codeWatch;   // words of active recompiled code
    std::vector<uint32_t> patchWatch;  // words watched by a patch
    std::vector<uint32_t> writeWatch;  // union of both: empty when no RAM word is watched
    std::vector<GameplayPatch> patches;
    std::vector<uint64_t> patchAppliedCounts;
    std::vector<uint64_t> patchMismatchCounts;
    bool applyingPatches = false;
    uint64_t writeGeneration = 0;
    bool recompCodeChanged = false;
    std::vector<RecompBlockFn> recompDispatch;  // per RAM word, null when no block
    RecompContext recompContext;
    uint64_t frameTargetCycle = 0;
    RecompStats recompStats;
    uint32_t recompCallDepth = 0;  // native calls nested by recompCall

    std::function<void(uint32_t)> spuKeyOnListener;
    uint32_t defaultStack = kDefaultStack;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> scratchpad;
    float speed = 1.0f;
    uint32_t sio0Step = 0;
    MemoryCard* memoryCards[2] = {nullptr, nullptr};
    std::vector<uint8_t> sio0RxFifo;
    uint32_t sio0Ctrl = 0;
    uint32_t sio0Mode = 0;
    uint32_t sio0Baud = 0;
    uint8_t sio0Ack = 0;
    uint8_t sio0IrqLatch = 0;
    uint32_t sio0AckCountdown = 0;
    std::vector<ScriptedPress> scriptedPresses;
    uint16_t livePadBits = 0;
    uint64_t frameCounter = 0;
    trace::ITraceSink* traceSink = nullptr;
    std::string traceOutputPath;
    // The trace of the last boot could not be opened, or a write to it failed
    // (known for certain once the trace is closed by shutdown).
    bool traceWriteFailed = false;
    std::string discId;
    std::unique_ptr<std::ofstream> traceFile;
    std::unique_ptr<trace::TraceWriter> traceWriter;

private:
    // The machine cycle for a device catch-up: a running block's own count
    // once it has moved on from what currentCycle reflects.
    uint64_t syncCycle() const {
        return inRecompBlock && recompContext.cycle != recompSyncCycle ? recompContext.cycle : currentCycle;
    }
    void catchUpAround();
    void setDeadlineFromEvent();
    void rescheduleAfterAccess(bool eventMayMove);
    bool deviceEventAhead(uint64_t cycle) const {
        return deviceEventKnown && !eagerDevices && !inRecompBlock && cycle < deviceEventAt;
    }
    bool runRecompBlockAt();
    void countInterpretedStep();
    void endFrame();
    void traceInterrupt();
    void writeSpuRegister(uint32_t address, uint32_t value, uint32_t size);
    void closeTrace();
    size_t stateBytesEstimate() const;
};

}  // namespace zevrik
