/*
 * Boots a disc in the process-wide Engine and runs it frame by frame for --boot. runBootHarness
 * configures the Engine from BootOptions (recompiled modules, device timing, mods, presses,
 * widescreen, memory cards, a loaded save state). It then installs CPU and SPU hooks that feed a
 * BootWatchState, while HarnessReport receives each finished frame with its samples. After the
 * loop it prints the wall time, writes the requested RAM, audio and VRAM files and a summary,
 * flushes the cards and shuts the Engine down. HarnessRun undoes what the run lent the Engine, on
 * early returns as at the end, and counts save states that could not be written.
 */
#include "cli/harness/boot_harness.h"

#include <chrono>
#include <iostream>
#include <span>
#include <vector>

#include "cli/harness/boot_watch.h"
#include "cli/harness/harness_output.h"
#include "cli/harness/harness_report.h"
#include "cli/harness/harness_summary.h"
#include "cli/harness/recomp_report.h"
#include "core/bios/hle_bios.h"
#include "core/disc/disc_image.h"
#include "core/disc/known_discs.h"
#include "core/engine/engine.h"
#include "core/engine/save_state.h"
#include "core/hw/memory_card.h"
#include "core/mods/file_mods.h"
#include "core/mods/file_redirect.h"
#include "core/util/replace_file.h"

namespace zevrik {
namespace {

// Every log line starts with the Engine's frame counter and cycle count at the moment the line is
// written.
std::string prefixOf(const Engine& engine) {
    return bootLogPrefix(engine.frameCounter, engine.cycleCount());
}

// The serial of the disc as its boot file names it; empty when unknown.
std::string identifySerial(const std::string& discPath) {
    DiscImage image;
    // A disc that cannot be opened gives an empty serial, just like a disc that identifyDisc does
    // not know.
    if (!image.openImage(discPath)) return {};
    const DiscInfo info = identifyDisc(image.bootExecutablePath());
    return info.found ? info.serial : std::string();
}

// What one run owns besides the Engine, and the undoing of what it handed to
// the Engine: the cards and the file redirect go away with the run, the
// Engine stays for the rest of the process.
struct HarnessRun {
    // Only a reference is kept; the Engine from Engine::instance() outlives the run.
    explicit HarnessRun(Engine& machine) : engine(machine) {}
    // Runs on every exit from runBootHarness. The hooks are cleared because they capture locals of
    // runBootHarness by reference. The cards and the redirect are members of this object, so the
    // Engine must stop pointing at them before it is destroyed.
    ~HarnessRun() {
        engine.setCpuHook({});
        engine.setSpuKeyOnHook({});
        detachCards();
        // The disc source is restored only while the override is still this run's redirect; an
        // override set elsewhere is left in place.
        if (engine.sectorSourceOverride == &redirect) {
            engine.sectorSourceOverride = nullptr;
            if (engine.cdrom) engine.cdrom->source = &engine.discSectorSource;
        }
    }
    // Copying is deleted because the Engine holds pointers to this object's cards and redirect.
    HarnessRun(const HarnessRun&) = delete;
    HarnessRun& operator=(const HarnessRun&) = delete;

    void detachCards() {
        // Only slots still holding this run's own cards are detached, so a second call finds
        // nothing left to do.
        for (uint32_t slot = 0; slot < 2; ++slot) {
            if (engine.memoryCards[slot] == &cards[slot]) engine.attachMemoryCard(slot, nullptr);
        }
    }

    Engine& engine;
    FileRedirect redirect;
    MemoryCard cards[2];
    // Counts save states that could not be written; this count is added to the failures at the
    // end.
    uint32_t unwrittenOutputs = 0;
};

// Writes a save state when the frame counter has reached the asked frame.
// It replaces the file whole (a state saved earlier stays until the new one
// is on the disk, also when the disk is full) and never a pipe, a folder or a
// read-only file.
void saveStateAtFrame(HarnessRun& run, const BootOptions& options) {
    Engine& engine = run.engine;
    // A saveStateAt of 0 turns the feature off. The test is equality, not >=, so the state is
    // written on one frame only, and a run that starts past that frame never writes it.
    if (options.saveStateAt == 0 || options.saveStateAt != engine.frameCounter) return;
    std::vector<uint8_t> state;
    engine.saveState(state);
    const ReplaceResult written = replaceFile(options.saveStateFile, state.data(), state.size());
    if (!written.ok()) {
        // On failure, any temporary file from replaceFile is removed and the miss is counted; the
        // run goes on.
        removeTemporaryFile(written);
        std::cerr << "[BOOT] cannot write " << options.saveStateFile << "\n";
        ++run.unwrittenOutputs;
        return;
    }
    std::cout << "[BOOT f=" << engine.frameCounter << "] saved state " << options.saveStateFile << " ("
              << state.size() << " bytes)\n";
}

}  // namespace

void setEngineTraceOutput(const std::string& path) {
    Engine::instance().traceOutputPath = path;
}

int runBootHarness(const std::string& discPath, const BootOptions& options) {
    Engine& engine = Engine::instance();
    // init with a default EngineConfig comes first, and every option below is applied on top of
    // it.
    engine.init(EngineConfig{});
    HarnessRun run(engine);

    if (options.recomp) {
        const std::span<const RecompModule* const> modules = builtInRecompModules();
        // Asking for --recomp in a build without linked modules is a setup failure with exit code
        // 1, reported before any boot.
        if (modules.empty()) {
            std::cerr << "[BOOT] --recomp: this build has no recompiled code (configure with "
                         "-DZVK_RECOMP_GENERATED_DIR=<dir outside the repo>)\n";
            return 1;
        }
        engine.setRecompModules({modules.begin(), modules.end()}, options.recompQuantum);
    }
    // Device timing is set before the boot, so it holds from the first instruction onward.
    engine.eagerDevices = options.eagerDevices;
    std::string bootError;
    if (!engine.bootDisc(discPath, &bootError)) {
        std::cerr << "[BOOT] cannot boot " << discPath << "\n";
        if (!bootError.empty()) std::cerr << "[BOOT] " << bootError << "\n";
        return 1;
    }
    // Mods are applied after the boot. applyFileMods fills run.redirect, which the HarnessRun
    // destructor later takes back out of the Engine.
    if (!options.modsDir.empty()) engine.setPatches(applyFileMods(engine, run.redirect, options.modsDir));
    engine.setScriptedPresses(options.presses);
    const int32_t w = options.widescreenWidth, h = options.widescreenHeight;
    // Only a ratio other than 4:3 changes the GTE. For 16:9, 3*16=48 differs from 4*9=36, so
    // setWidescreen(36, 48) is called; 4:3 or 8:6 leave the GTE alone.
    if (3 * w != 4 * h) engine.setWidescreen(4 * h, 3 * w);

    for (uint32_t slot = 0; slot < 2; ++slot) {
        const std::string& path = options.memoryCardPaths[slot];
        if (path.empty()) continue;
        std::string error;
        // A card that fails to open ends the run with exit code 1. A card already attached in slot
        // 0 is then detached by the HarnessRun destructor.
        if (!run.cards[slot].open(path, &error)) {
            std::cerr << "[BOOT] --memcard" << slot + 1 << ": " << error << "\n";
            return 1;
        }
        engine.attachMemoryCard(slot, &run.cards[slot]);
    }

    if (!options.loadState.empty()) {
        std::vector<uint8_t> bytes;
        std::string error;
        // The state is loaded after the boot, so it replaces the freshly booted machine. A read or
        // load error that carries no text is reported as "cannot read".
        if (!save_state::readImageFile(options.loadState, bytes, error) ||
            !engine.loadState(bytes, &error)) {
            std::cerr << "[BOOT] --load-state " << options.loadState << ": "
                      << (error.empty() ? "cannot read" : error) << "\n";
            return 1;
        }
        std::cout << "[BOOT] loaded state " << options.loadState << " at frame " << engine.frameCounter << "\n";
    }
    // Checked once before the loop, so a state loaded at exactly frame saveStateAt is saved again
    // at once.
    saveStateAtFrame(run, options);

    const std::string serial = identifySerial(discPath);
    // The address table chosen by serial is shared by the watch and the report.
    const GuestAddressTable& addresses = guestAddressTableFor(serial);
    std::cout << prefixOf(engine) << "disc " << (serial.empty() ? "unknown" : serial)
              << " entry pc=" << formatHex32(engine.cpu.pc) << " sp=" << formatHex32(engine.cpu.getReg(29)) << "\n";

    BootWatchMachine watched;
    // The lambda captures engine by reference, so each watch line shows the frame and cycle at the
    // time it is written.
    watched.prefix = [&engine] { return prefixOf(engine); };
    watched.ram = &engine.ram;
    watched.traceSink = &engine.traceSink;
    watched.out = &std::cout;
    BootWatchState watch(options, addresses, std::move(watched));
    if (engine.recompEnabled) {
        // Recompiled blocks run many instructions per hook call: the hook
        // keeps its own previous PC, the pc of its previous call.
        engine.setCpuHook([&watch](CpuContext& cpu) { return bootHarnessCpuHook(watch, cpu, cpu.pc); });
    } else {
        engine.setCpuWatchHook({bootHarnessWatchedHook, &watch, &watch.pcs});
    }
    engine.setSpuKeyOnHook([&watch](uint32_t mask) { bootHarnessSpuKeyOnHook(watch, mask); });

    HarnessReport report(options, addresses, std::cout, std::cerr);
    // Only when a state was loaded does the report read the scene words from RAM before the first
    // frame.
    if (!options.loadState.empty()) report.takeSceneWords(engine.ram);

    const auto startTime = std::chrono::steady_clock::now();
    const uint64_t startFrame = engine.frameCounter;
    std::vector<int16_t> frameSamples;
    // A loaded state already at or past maxFrames runs no frame. For example, a state at frame 700
    // with --max-frames 600 skips the loop, and the wall time line reports 0 frames.
    if (startFrame < options.maxFrames) {
        // The loop ends when the Engine leaves Running or once frameCounter reaches maxFrames.
        // Once entered, at least one frame always runs.
        while (engine.state == EngineState::Running) {
            engine.runFrame();
            // One buffer is reused for every frame: it is cleared, then filled with this frame's
            // SPU output before being handed to the report.
            frameSamples.clear();
            engine.spu.takeSamples(frameSamples);
            HarnessFrame frame;
            frame.prefix = prefixOf(engine);
            frame.frameCounter = engine.frameCounter;
            frame.running = engine.state == EngineState::Running;
            frame.cpu = &engine.cpu;
            frame.gpu = &engine.gpu;
            frame.ram = &engine.ram;
            // The interrupt registers as the guest would read them; the devices
            // were caught up at the frame's end.
            frame.irqStatus = engine.irqStatus;
            frame.irqMask = engine.irqMask;
            frame.biosCalls = engine.hleBios->callCount;
            report.frame(frame, frameSamples);
            // Checked after every frame, so the saved state holds the machine as it is at the end
            // of frame saveStateAt.
            saveStateAtFrame(run, options);
            if (engine.frameCounter >= options.maxFrames) break;
        }
    }

    const auto endTime = std::chrono::steady_clock::now();
    // The hooks are removed as soon as the loop ends, while watch still exists.
    engine.setCpuHook({});
    engine.setSpuKeyOnHook({});
    HarnessFailures failures;
    // An Engine that stopped by itself counts as a failure only when the first load had not
    // completed by then.
    failures.engineStoppedItself = engine.state != EngineState::Running && !watch.firstLoadCompleted;
    const double seconds = std::chrono::duration<double>(endTime - startTime).count();
    // Frames are counted from startFrame, so after a loaded state only the frames run here are
    // counted.
    std::cout << wallTimeLine(prefixOf(engine), seconds, engine.frameCounter - startFrame);
    if (options.recomp) std::cout << recompReport(engine.recompStats, options.recompQuantum);

    // Unwritten outputs gather the failed save states, the report's pictures, the watch's RAM
    // images and the files written below.
    failures.unwrittenOutputs = run.unwrittenOutputs + report.failedPictures + watch.failedRamImages;
    if (!options.dumpRam.empty() && !writeBinaryFile(options.dumpRam, engine.ram)) {
        std::cerr << "[BOOT] cannot write " << options.dumpRam << "\n";
        ++failures.unwrittenOutputs;
    }
    if (!options.dumpAudio.empty() && !writeWavFile(options.dumpAudio, report.audio)) ++failures.unwrittenOutputs;
    // A cut sound counts as an unwritten output even though its start was written.
    if (!options.dumpAudio.empty() && report.audioCut) {
        std::cerr << "[BOOT] " << options.dumpAudio << ": the sound is longer than a WAV file holds; only its start "
                  << "is written\n";
        ++failures.unwrittenOutputs;
    }
    if (!options.dumpVram.empty() && !writeVramPng(options.dumpVram, engine.gpu)) {
        std::cerr << "[BOOT] cannot write " << options.dumpVram << "\n";
        ++failures.unwrittenOutputs;
    }

    HarnessSummary summary;
    summary.firstLoadCompleted = watch.firstLoadCompleted;
    summary.mainReached = watch.mainReached;
    summary.sceneLoopReached = watch.sceneLoopReached;
    summary.loadCalls = watch.loadCalls;
    summary.cdReadCalls = watch.cdReadCalls;
    summary.polygonSeen = report.polygonSeen;
    summary.imageSeen = report.imageSeen;
    summary.keyOnSeen = watch.keyOnSeen;
    summary.biosCalls = engine.hleBios->callCount;
    summary.unimplementedCalls = engine.hleBios->loggedUnimplemented;
    std::cout << summaryLine(prefixOf(engine), summary);

    // Cards are flushed before they are detached, so pending changes reach their files. A failed
    // write sets its own failure flag.
    if (!engine.flushMemoryCards()) {
        std::cerr << "[BOOT] a memory card could not be written\n";
        failures.memoryCardsUnwritten = true;
    }
    run.detachCards();
    // Shutting down ends the trace; a trace that could not be written is a
    // lost output like any other (the Engine has said why).
    engine.shutdown();
    // Checked only after shutdown, because shutting down is what finishes the trace.
    if (engine.traceWriteFailed) ++failures.unwrittenOutputs;
    std::cout.flush();
    // The exit code combines --stop-at-first-load, whether the first load completed, and the
    // failures gathered above.
    return harnessResult(options.stopAtFirstLoad, watch.firstLoadCompleted, failures);
}

}  // namespace zevrik
