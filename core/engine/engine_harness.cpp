// The operations a front end uses to hand its own objects to the machine:
// memory cards, scripted pad presses, recompiled code and the two hooks.
#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"

namespace zevrik {

void Engine::attachMemoryCard(uint32_t slot, MemoryCard* card) {
    memoryCards[slot & 1] = card;
    hleBios->cards[slot & 1] = card;
}

void Engine::setScriptedPresses(std::vector<ScriptedPress> presses) {
    scriptedPresses = std::move(presses);
}

void Engine::setRecompModules(std::vector<const RecompModule*> modules, uint32_t quantum) {
    recompModules = std::move(modules);
    recompQuantum = quantum == 0 ? 1 : quantum;
}

void Engine::setSpuKeyOnHook(std::function<void(uint32_t)> hook) {
    spuKeyOnListener = std::move(hook);
}

void Engine::setCpuHook(std::function<bool(CpuContext&)> hook) {
    stepFunction = std::move(hook);
    stepHook = {};
    if (!stepFunction) return;
    stepHook.function = [](void* function, CpuContext& cpu) {
        return (*static_cast<std::function<bool(CpuContext&)>*>(function))(cpu);
    };
    stepHook.context = &stepFunction;
}

void Engine::setCpuWatchHook(CpuContext::StepHook hook) {
    stepFunction = nullptr;
    stepHook = hook.function ? hook : CpuContext::StepHook{};
}

}  // namespace zevrik
