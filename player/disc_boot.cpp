/*
 * Boots a disc image: resets the Engine, reads the boot executable from the disc, checks its PS-X
 * EXE header, copies its text into RAM and points the CPU at its entry. Every failure logs and
 * returns false.
 */
#include "player/disc_boot.h"

#include <cstring>
#include <vector>

#include "core/disc/known_discs.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr size_t kExeHeaderSize = 2048;

uint32_t headerWord(const std::vector<uint8_t>& exe, size_t at) {
    uint32_t v = 0;
    // The size check comes before any read, so every header offset read here lies inside the 2048
    // bytes.
    std::memcpy(&v, exe.data() + at, 4);
    return v;
}

bool fail(const std::string& message) {
    logError("ENGINE", message);
    return false;
}

}  // namespace

bool bootDiscImage(Engine& engine, const std::string& path) {
    engine.reset();
    if (!engine.disc.openImage(path)) return fail("cannot open disc image " + path);
    const std::string bootPath = engine.disc.bootExecutablePath();
    if (bootPath.empty()) return fail("no boot executable on " + path);
    std::vector<uint8_t> exe;
    if (!engine.disc.readFile(bootPath, exe)) return fail("cannot read " + bootPath);

    if (exe.size() < kExeHeaderSize || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
        return fail(bootPath + " is no PS-X EXE");
    }
    const uint32_t entry = headerWord(exe, 0x10);
    const uint32_t gp = headerWord(exe, 0x14);
    const uint32_t textAddress = headerWord(exe, 0x18);
    const uint32_t textSize = headerWord(exe, 0x1C);
    const uint32_t stackBase = headerWord(exe, 0x30);
    const uint32_t stackSize = headerWord(exe, 0x34);
    const uint64_t offset = textAddress & Engine::kRamMask;
    // The size is at least the header size here, so the subtraction cannot wrap; the sum is taken
    // in 64 bits.
    if (textSize > exe.size() - kExeHeaderSize || offset + textSize > Engine::kRamSize) {
        return fail(bootPath + ": text does not fit");
    }
    std::memcpy(engine.ram.data() + offset, exe.data() + kExeHeaderSize, textSize);
    engine.cpu.pc = entry;
    engine.cpu.nextPc = entry + 4;
    engine.cpu.isBranch = false;
    engine.cpu.inDelaySlot = false;
    engine.cpu.regs[28] = gp;
    // A zero stack base means the engine's default stack; both register 29 and register 30 get it.
    const uint32_t stack = stackBase != 0 ? stackBase + stackSize : engine.defaultStack;
    engine.cpu.regs[29] = engine.cpu.regs[30] = stack;

    const DiscInfo info = identifyDisc(bootPath);
    // An unknown disc leaves the serial empty.
    engine.discId = info.found ? info.serial : std::string();
    engine.state = EngineState::Running;
    return true;
}

}  // namespace zevrik
