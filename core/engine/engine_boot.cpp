// Booting: the disc's boot executable found the way the console's BIOS finds
// it (SYSTEM.CNF, then the known boot names), its stack setting, the PS-X EXE
// placed in RAM, the HLE kernel prepared and the execution trace opened.
#include <string_view>

#include "core/bios/hle_bios.h"
#include "core/disc/known_discs.h"
#include "core/engine/engine.h"
#include "core/engine/psx_exe.h"
#include "core/util/hex.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "ENGINE";
constexpr const char* kSystemCnf = "SYSTEM.CNF";

// The CD-ROM registers the boot prepares as the console's BIOS leaves them.
constexpr uint32_t kCdromIndexRegister = 0x1F801800;
constexpr uint32_t kCdromInterruptEnable = 0x1F801802;  // in index 1
constexpr uint32_t kCdromAllInterrupts = 0x1F;

}  // namespace

bool Engine::bootDisc(const std::string& path, std::string* error) {
    if (error) error->clear();
    if (!disc.openImage(path, error)) {
        logError(kChannel, "Failed to open optical disc image: " + path);
        return false;
    }
    std::string bootName = disc.bootExecutablePath();

    defaultStack = kDefaultStack;
    std::vector<uint8_t> systemCnf;
    if (disc.readFile(kSystemCnf, systemCnf)) {
        defaultStack = parseSystemCnfStack(
            std::string_view(reinterpret_cast<const char*>(systemCnf.data()), systemCnf.size()));
    }

    std::vector<uint8_t> bootData;
    if (!bootName.empty() && !disc.readFile(bootName, bootData)) bootData.clear();
    if (bootData.empty()) {
        for (const std::string& name : knownBootNames()) {
            if (disc.readFile(name, bootData) && !bootData.empty()) {
                bootName = name;
                logWarn(kChannel, "SYSTEM.CNF BOOT unusable; booting known executable " + name);
                break;
            }
            bootData.clear();
        }
    }

    const DiscInfo info = identifyDisc(bootName);
    discId = info.found ? info.serial : std::string();
    if (info.found) {
        const std::string number = info.discNumber == 0 ? "?" : std::to_string(info.discNumber);
        logInfo(kChannel, "Recognized Kalidor 2 AV disc " + info.serial + " (" + info.region + ", " + info.edition +
                              ", disc " + number + " of 2)");
    }

    if (bootData.empty()) {
        logError(kChannel, "Failed to read boot executable from disc image.");
        return false;
    }
    return bootExecutable(bootData.data(), bootData.size());
}

bool Engine::bootExecutable(const uint8_t* data, size_t size) {
    reset();
    wireHooks();
    if (config.hleBios) {
        hleBios->installKernelRam(ram.data(), ram.size());
        // Index 1, all five CD-ROM interrupts enabled, back to index 0: each a
        // guest-like I/O write, so devices are caught up around it.
        busWrite(kCdromIndexRegister, 1, 1);
        busWrite(kCdromInterruptEnable, kCdromAllInterrupts, 1);
        busWrite(kCdromIndexRegister, 0, 1);
    }

    if (!traceOutputPath.empty()) {
        closeTrace();
        traceWriteFailed = false;
        auto file = std::make_unique<std::ofstream>(traceOutputPath, std::ios::binary | std::ios::trunc);
        traceFile = std::move(file);
        if (traceFile->good()) {
            trace::TraceHeader header;
            header.src = "zvk";
            header.disc = discId;
            header.mode = "events";
            header.ramMasks = trace::defaultRamMasks();
            traceWriter = std::make_unique<trace::TraceWriter>(*traceFile, header);
            traceSink = traceWriter.get();
            hleBios->traceSink = traceSink;
        } else {
            logError(kChannel, "Cannot open trace output " + traceOutputPath);
            traceWriteFailed = true;
        }
    }

    PsxExeInfo info;
    if (!loadPsxExe(data, size, cpu, ram, info)) {
        logError(kChannel, "Failed to parse and load PS-X executable into RAM.");
        return false;
    }
    if (info.stackTop == 0) cpu.regs[29] = cpu.regs[30] = defaultStack;
    registerRecompModules();
    state = EngineState::Running;
    logInfo(kChannel, "Boot sequence completed. Engine state: RUNNING. Entry Point: 0x" + hex8(info.entryPc));
    return true;
}

// Ends the trace being written, if any: its end record, the sinks cleared,
// the writer flushed and deleted, then the file closed.
void Engine::closeTrace() {
    if (traceSink) {
        traceSink->end("quit", static_cast<uint32_t>(frameCounter));
        traceSink = nullptr;
        hleBios->traceSink = nullptr;
    }
    if (traceWriter && !traceWriter->finish()) {
        logError(kChannel, "Trace output " + traceOutputPath + " is incomplete: a write failed");
        traceWriteFailed = true;
    }
    traceWriter.reset();
    traceFile.reset();
}

}  // namespace zevrik
