// Gameplay patches and the RAM write watch: one bit per RAM word, tested on
// every guest store, DMA word and kernel bulk write while any bit is set.
#include <algorithm>
#include <cstring>

#include "core/engine/engine.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "PATCH";
constexpr uint32_t kOutsideRamBits = 0x1F800000;   // set: not main RAM or a mirror of it
constexpr uint32_t kRangeOutsideBits = 0x1FE00000;  // set: not the first 2 MiB of physical memory
constexpr uint32_t kWordOffsetMask = Engine::kRamMask & ~3u;

inline bool watchBit(const std::vector<uint32_t>& bitmap, uint32_t offset) {
    return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1;
}

// A run of `length` bytes at a guest address lies in main RAM without
// wrapping at its end.
bool runInRam(uint32_t address, uint64_t length) {
    return (address & kOutsideRamBits) == 0 && length <= Engine::kRamSize &&
           (address & Engine::kRamMask) + length <= Engine::kRamSize;
}

bool acceptable(const GameplayPatch& patch) {
    if ((patch.watchAddress & kOutsideRamBits) != 0 || (patch.watchAddress & Engine::kRamMask) + 4 > Engine::kRamSize)
        return false;
    if (patch.writeBytes.empty() || !runInRam(patch.writeAddress, patch.writeBytes.size())) return false;
    return std::all_of(patch.expected.begin(), patch.expected.end(),
                       [](const PatchBytes& run) { return run.bytes.empty() || runInRam(run.address, run.bytes.size()); });
}

}  // namespace

void Engine::setPatches(std::vector<GameplayPatch> list) {
    patches.clear();
    for (GameplayPatch& patch : list) {
        if (acceptable(patch))
            patches.push_back(std::move(patch));
        else
            logWarn(kChannel, "ignoring patch '" + patch.name + "': address outside main RAM or empty write");
    }
    patchAppliedCounts.assign(patches.size(), 0);
    patchMismatchCounts.assign(patches.size(), 0);
    rebuildWriteWatch();
}

void Engine::rebuildWriteWatch() {
    patchWatch.clear();
    if (!patches.empty()) {
        patchWatch.assign(kWatchWords, 0);
        for (const GameplayPatch& patch : patches)
            patchWatch[(patch.watchAddress >> 7) & (kWatchWords - 1)] |= 1u << ((patch.watchAddress >> 2) & 31);
    }
    if (codeWatch.empty() && patchWatch.empty()) {
        writeWatch.clear();
        return;
    }
    writeWatch.assign(kWatchWords, 0);
    for (uint32_t i = 0; i < kWatchWords; ++i)
        writeWatch[i] = (codeWatch.empty() ? 0 : codeWatch[i]) | (patchWatch.empty() ? 0 : patchWatch[i]);
}

void Engine::onRamWordWritten(uint32_t offset) {
    if (watchBit(writeWatch, offset)) [[unlikely]]
        handleWatchedWrite(offset);
}

void Engine::handleWatchedWrite(uint32_t offset) {
    if (!codeWatch.empty() && watchBit(codeWatch, offset)) invalidateRecompAt(offset);
    if (applyingPatches) return;  // a patch's own write triggers no patch
    if (!patchWatch.empty() && watchBit(patchWatch, offset)) applyPatchesAt(offset);
}

void Engine::onRamRangeWritten(uint32_t address, uint32_t length) {
    if (writeWatch.empty() || (address & kRangeOutsideBits) != 0 || length == 0) return;
    ++writeGeneration;
    // In 64 bits: a length near 4 GiB must not wrap the end below the start.
    const uint64_t end = std::min<uint64_t>(uint64_t{address & kPhysicalMask} + length, kRamSize);
    for (uint64_t o = address & kPhysicalMask & ~3u; o < end; o += 4) {
        const auto offset = static_cast<uint32_t>(o);
        if (watchBit(writeWatch, offset)) handleWatchedWrite(offset);
    }
}

void Engine::applyPatchesAt(uint32_t offset) {
    applyingPatches = true;
    const uint32_t word = offset & kWordOffsetMask;
    for (size_t i = 0; i < patches.size(); ++i) {
        const GameplayPatch& patch = patches[i];
        if ((patch.watchAddress & kWordOffsetMask) != word) continue;
        if (patch.watchNonZero && ram[word] == 0 && ram[word + 1] == 0 && ram[word + 2] == 0 && ram[word + 3] == 0)
            continue;
        const bool matches = std::all_of(patch.expected.begin(), patch.expected.end(), [&](const PatchBytes& run) {
            return run.bytes.empty() ||
                   std::memcmp(ram.data() + (run.address & kRamMask), run.bytes.data(), run.bytes.size()) == 0;
        });
        if (!matches) {
            if (patchMismatchCounts[i]++ == 0)
                logWarn(kChannel, "patch '" + patch.name + "' skipped: expected bytes differ (other game version?)");
            continue;
        }
        const uint32_t target = patch.writeAddress & kRamMask;
        const auto length = static_cast<uint32_t>(patch.writeBytes.size());
        std::memmove(ram.data() + target, patch.writeBytes.data(), length);
        onRamRangeWritten(target, length);
        ++patchAppliedCounts[i];
    }
    applyingPatches = false;
}

}  // namespace zevrik
