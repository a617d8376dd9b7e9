// The whole machine booted from a fuzzed PS-X EXE for two frames (within the
// work budget of fuzz_support.h), with the seed disc in the drive, a memory
// card in slot 1 and a pad button held; then a save state of it must load back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_discs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zevrik::MemoryCard card;
    zevrik::Engine& engine = zevrik::Engine::instance();
    static const bool discReady = [&engine] {
        const auto path = zevrik::fuzz::scratchFolder() / "machine.bin";
        zevrik::fuzz::writeBytes(path, zevrik::fuzz::rawMode2Image(zevrik::fuzz::seedIsoImage()));
        return engine.disc.openImage(path.string());
    }();
    if (!discReady) std::abort();

    card = zevrik::MemoryCard();
    engine.init(zevrik::EngineConfig{});
    engine.attachMemoryCard(0, &card);
    engine.hleBios->cards[0] = &card;
    zevrik::ScriptedPress press;
    press.buttons = 0x4000;  // cross
    press.startFrame = 0;
    press.holdFrames = 100;
    engine.setScriptedPresses({press});
    if (!engine.bootExecutable(data, size)) return 0;
    if (!zevrik::fuzz::runFramesWithinBudget(engine, 2)) return 0;

    std::vector<uint8_t> state;
    engine.saveState(state);
    std::string error;
    if (!engine.loadState(state, &error)) std::abort();
    return 0;
}
