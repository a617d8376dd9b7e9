// Save states: the image header, and the chunk stream that walks the whole
// machine in one fixed order in the stream's direction. A load that turns out
// damaged puts back a snapshot taken just before it.
#include <cstring>
#include <string>

#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"
#include "core/engine/save_state.h"
#include "core/util/byte_order.h"
#include "core/util/hash.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "STATE";

// One root counter as saved: four u32, the fired flag and three zero bytes.
constexpr size_t kTimerRecordSize = 20;
// Counters and targets loaded above this fail the load.
constexpr uint32_t kCounterMax = 0xFFFF;

// Room for everything of a state but the large memories, so that writing one
// grows its buffer once instead of copying the memories over and over.
constexpr size_t kStateSlackBytes = 256 * 1024;

// On save, packs the three counters into 20-byte records in host byte order and writes them as one
// block. On load, reads the block and checks it into a staging array. timers change only if all
// three records pass, so a rejected state leaves the running counters as they were.
void serializeTimers(StateIO& io, RootCounter (&timers)[3]) {
    // Zeroed so the three padding bytes of each record are saved as zero.
    uint8_t block[3 * kTimerRecordSize] = {};
    if (!io.loading) {
        for (size_t n = 0; n < 3; ++n) {
            uint8_t* record = block + n * kTimerRecordSize;
            const uint32_t words[4] = {timers[n].counter, timers[n].mode, timers[n].target,
                                       timers[n].prescaleRemainder};
            std::memcpy(record, words, sizeof words);
            record[16] = timers[n].irqFired;
        }
    }
    io.bytes(block, sizeof block);
    if (!io.loading || !io.ok) return;
    RootCounter loaded[3];
    for (size_t n = 0; n < 3; ++n) {
        const uint8_t* record = block + n * kTimerRecordSize;
        uint32_t words[4];
        std::memcpy(words, record, sizeof words);
        loaded[n] = {words[0], words[1], words[2], words[3], record[16]};
        // Counter and target are 16-bit registers: no run stores more.
        if (words[0] > kCounterMax || words[2] > kCounterMax || record[16] > 1) {
            io.ok = false;
            return;
        }
    }
    for (size_t n = 0; n < 3; ++n) timers[n] = loaded[n];
}

// Feeds the word in little-endian order, so the hash does not depend on the host's byte order.
void addWord(uint64_t& hash, uint32_t word) {
    uint8_t bytes[4];
    writeLe32(bytes, word);
    hash = fnv1a64(bytes, sizeof bytes, hash);
}

// For error messages only: an empty id is shown as the unrecognized text.
std::string orUnrecognized(const std::string& id) {
    return id.empty() ? std::string(save_state::kUnrecognized) : id;
}

}  // namespace

// FNV-1a over each patch's name, watch address, write address and write bytes, in list order.
// Reordering the list changes the hash. watchNonZero and the expected bytes are not part of it.
uint64_t Engine::patchListHash() const {
    uint64_t hash = kFnv64Offset;
    for (const GameplayPatch& patch : patches) {
        hash = fnv1a64(patch.name.data(), patch.name.size(), hash);
        addWord(hash, patch.watchAddress);
        addWord(hash, patch.writeAddress);
        hash = fnv1a64(patch.writeBytes.data(), patch.writeBytes.size(), hash);
    }
    return hash;
}

// One walk serves both save and load. The order of chunks and fields here is the state format:
// moving, adding or dropping a field makes earlier states unreadable. Fields already loaded before
// a failure stay loaded, which is why loadState restores a snapshot afterwards.
void Engine::serializeState(StateIO& io) {
    io.chunkTag("ENGN");
    io.byteVector(ram);
    io.byteVector(scratchpad);
    // The memories go back to their fixed sizes, so restoring the snapshot and later indexing see
    // the expected lengths.
    if (io.loading && (ram.size() != kRamSize || scratchpad.size() != kScratchpadSize)) {
        io.ok = false;
        ram.resize(kRamSize);
        scratchpad.resize(kScratchpadSize);
    }
    io.value(frameCounter);
    io.value(irqStatus);
    io.value(irqMask);
    serializeTimers(io, timers);
    io.values(&lastDeviceSync, &currentCycle, &nextDeadline, &recompSyncCycle, &baseCycles);
    // Clears the flag, so a device event worked out before the load is not used with the loaded
    // cycle counts.
    if (io.loading) deviceEventKnown = false;

    io.chunkTag("SIO0");
    io.value(sio0Step);
    io.value(sio0Ctrl);
    io.value(sio0Mode);
    io.value(sio0Baud);
    io.value(sio0Ack);
    io.value(sio0IrqLatch);
    io.value(sio0AckCountdown);
    io.byteVector(sio0RxFifo);
    // The receive FIFO holds at most eight bytes; a longer one is damage.
    if (io.loading && sio0RxFifo.size() > kSio0FifoDepth) {
        io.ok = false;
        sio0RxFifo.resize(kSio0FifoDepth);
    }
    // Each of the two slots writes a card record, filled or not, so the stream length does not
    // depend on which cards are inserted.
    for (MemoryCard* card : memoryCards) {
        if (card) {
            card->serialize(io);
        } else {
            // An empty slot is stood in for by a fresh card, so the chunk
            // always has the same shape.
            MemoryCard standIn;
            standIn.serialize(io);
        }
    }

    cpu.serialize(io);
    gpu.serialize(io);
    dma->serialize(io);
    cdrom->serialize(io);

    io.chunkTag("XA  ");
    io.value(xaDecoder);
    io.value(xaResampler);

    mdec->serialize(io);
    spu.serialize(io);
    hleBios->serialize(io);

    io.chunkTag("PTCH");
    // Counts are read into copies. The live counts change only when the state's patch list hashes
    // the same and has one count per patch. A different list only logs a warning and keeps the
    // current counts.
    uint64_t hash = patchListHash();
    std::vector<uint64_t> applied = patchAppliedCounts;
    std::vector<uint64_t> mismatched = patchMismatchCounts;
    io.value(hash);
    io.u64Vector(applied);
    io.u64Vector(mismatched);
    if (io.loading && io.ok) {
        if (hash != patchListHash()) {
            logWarn(kChannel, "gameplay patches / file mods differ from the state's; the current ones stay active");
        } else if (applied.size() != patches.size() || mismatched.size() != patches.size()) {
            // The same list always saves one count per patch.
            io.ok = false;
        } else {
            patchAppliedCounts = std::move(applied);
            patchMismatchCounts = std::move(mismatched);
        }
    }

    io.chunkTag("RCMP");
    struct LiveModule {
        std::string name;
        uint64_t codeHash = 0;
    };
    std::vector<LiveModule> live;
    uint64_t count = 0;
    if (!io.loading) {
        for (const RecompModuleState& record : recompRecords) {
            if (record.active) live.push_back({record.module->name, record.module->codeHash});
        }
    }
    // Each module takes its name's length and its hash at least.
    if (!io.count(live.size(), count, 2 * sizeof(uint64_t))) io.ok = false;
    if (io.loading) {
        // Stops at the first failed read, so a damaged count does not keep the loop reading.
        for (uint64_t i = 0; i < count && io.ok; ++i) {
            LiveModule module;
            io.string(module.name);
            io.value(module.codeHash);
            if (io.ok) live.push_back(std::move(module));
        }
    } else {
        for (LiveModule& module : live) {
            io.string(module.name);
            io.value(module.codeHash);
        }
    }
    io.value(writeGeneration);

    io.chunkTag("END ");

    // registerRecompModules leaves recompEnabled false, so a load returns here. Otherwise the
    // modules active in the state replace those active now.
    if (!io.loading || !io.ok || !recompEnabled) return;
    for (uint32_t k = 0; k < recompRecords.size(); ++k) {
        if (recompRecords[k].active) deactivateRecompModule(k);
        // All ones marks every module as not yet checked against the current write generation.
        recompRecords[k].checkedGeneration = ~uint64_t{0};
    }
    // A record is switched on only when its name and stored hash match the saved entry and the
    // code bytes now in the loaded RAM still hash to that value. Skipping active records keeps a
    // duplicated entry from matching twice.
    for (const LiveModule& entry : live) {
        for (uint32_t k = 0; k < recompRecords.size(); ++k) {
            RecompModuleState& record = recompRecords[k];
            const RecompModule& module = *record.module;
            if (record.active || entry.name != module.name || entry.codeHash != module.codeHash) continue;
            if (recompModuleHash(module, ram.data() + record.first) == module.codeHash)
                activateRecompModule(k);
            else
                logWarn(kChannel, "module " + entry.name + " is not in the loaded RAM; interpreted");
        }
    }
    recompCodeChanged = false;
}

// VRAM counts two bytes per entry. The slack covers the CPU, devices, FIFOs and header.
size_t Engine::stateBytesEstimate() const {
    return ram.size() + scratchpad.size() + gpu.vram.size() * sizeof(uint16_t) + spu.soundRam.size() +
           kStateSlackBytes;
}

// Header: 8 magic bytes, the format version, the disc id, the build string and the frame counter,
// then the chunk stream.
void Engine::saveState(std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(stateBytesEstimate());
    StateIO io = StateIO::forSave(out);
    char magic[8];
    std::memcpy(magic, save_state::kMagic, sizeof magic);
    uint32_t version = save_state::kVersion;
    std::string disc = discId;
    std::string build(save_state::kBuild);
    io.bytes(magic, sizeof magic);
    io.value(version);
    io.string(disc);
    io.string(build);
    io.value(frameCounter);
    serializeState(io);
}

// The header is checked before anything changes, so header errors leave the machine as it was. The
// body is then loaded over a snapshot of the current machine, and that snapshot is put back if the
// load fails.
bool Engine::loadState(const std::vector<uint8_t>& data, std::string* error) {
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    StateIO io = StateIO::forLoad(data.data(), data.size());
    // Zeroed so a stream too short for the magic compares unequal instead of reading stale bytes.
    char magic[8] = {};
    uint32_t version = 0;
    io.bytes(magic, sizeof magic);
    io.value(version);
    if (!io.ok || std::memcmp(magic, save_state::kMagic, sizeof magic) != 0)
        return fail(std::string(save_state::kNotAState));
    if (version != save_state::kVersion)
        return fail("state format version " + std::to_string(version) + ", this build reads " +
                    std::to_string(save_state::kVersion));
    std::string stateDisc, stateBuild;
    uint64_t headerFrame = 0;
    io.string(stateDisc);
    io.string(stateBuild);
    io.value(headerFrame);
    if (!io.ok) return fail(std::string(save_state::kTruncatedHeader));
    if (stateDisc != discId)
        return fail("state is for disc " + orUnrecognized(stateDisc) + ", the running disc is " +
                    orUnrecognized(discId));
    if (stateBuild != save_state::kBuild)
        return fail("state was made by build " + stateBuild + ", this is build " + std::string(save_state::kBuild));

    std::vector<uint8_t> snapshot;
    snapshot.reserve(stateBytesEstimate());
    StateIO save = StateIO::forSave(snapshot);
    // Made from the running machine, before the load overwrites it.
    serializeState(save);

    serializeState(io);
    // Bytes left after the END chunk also count as damage.
    if (io.ok && io.remaining() == 0) {
        // Re-derives the interrupt line from the loaded status and mask.
        updateIrqLine();
        return true;
    }
    // Restoring reuses the same walk in the load direction. Its own success is not checked.
    StateIO restore = StateIO::forLoad(snapshot.data(), snapshot.size());
    serializeState(restore);
    return fail(std::string(save_state::kCorrupt));
}

}  // namespace zevrik
