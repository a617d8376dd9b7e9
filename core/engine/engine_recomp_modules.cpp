// Recompiled-code modules as far as boot and save states need them: no
// generated code is linked into this build, so the module list is empty and
// registration leaves the tables empty and recompiled code off.
#include "core/engine/engine.h"
#include "core/util/hash.h"

namespace zevrik {


uint64_t recompModuleHash(const RecompModule& module, const uint8_t* image) {
    uint64_t hash = kFnv64Offset;
    for (uint64_t i = 0; i < module.codeRangeCount; ++i) {
        const RecompRange& range = module.codeRanges[i];
        hash = fnv1a64(image + (range.start - module.loadAddress), range.end - range.start, hash);
    }
    return hash;
}

void Engine::registerRecompModules() {
    recompRecords.clear();
    recompCodeChanged = 0;
    recompEnabled = false;
    rebuildWriteWatch();
}

void Engine::activateRecompModule(uint32_t index) {
    if (index < recompRecords.size()) recompRecords[index].active = 1;
}

void Engine::deactivateRecompModule(uint32_t index) {
    if (index < recompRecords.size()) recompRecords[index].active = 0;
}

}  // namespace zevrik
