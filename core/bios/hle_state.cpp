// The kernel's host-side state as the "BIOS" save-state chunk. What the
// kernel keeps in guest RAM travels with the RAM image.

#include "core/bios/hle_bios.h"
#include "core/hw/memory_card.h"
#include "core/hw/state_io.h"

namespace zevrik {

namespace {

constexpr uint32_t kCardBlocks = MemoryCard::kFileBlocks;

// A card pointer as the slot index it stands for: 0, 1, or -1 for none.
void serializeCardRef(StateIO& io, MemoryCard*& card, MemoryCard* const (&cards)[2]) {
    int32_t index = -1;
    if (card != nullptr && card == cards[0]) index = 0;
    else if (card != nullptr && card == cards[1]) index = 1;
    io.value(index);
    if (io.loading) card = io.ok && (index == 0 || index == 1) ? cards[index] : nullptr;
}

// The fewest bytes each record takes in the chunk (containers empty), which
// every count is checked against.
constexpr size_t kCountBytes = sizeof(uint64_t);
constexpr size_t kPendingCallBytes = sizeof(PendingCall::kind) + sizeof(PendingCall::priority) +
                                     sizeof(PendingCall::nextElement) + sizeof(PendingCall::secondHandler) +
                                     sizeof(PendingCall::phase) + sizeof(PendingCall::steps) +
                                     sizeof(PendingCall::nextCallback) + sizeof(PendingCall::savedRa) +
                                     sizeof(PendingCall::savedV0) + kCountBytes;
constexpr size_t kDiscFileBytes = sizeof(int32_t) + sizeof(DiscFile::position) + kCountBytes;
constexpr size_t kCardFileBytes =
    sizeof(int32_t) + sizeof(int32_t) + kCountBytes + sizeof(CardFile::position) + sizeof(CardFile::async);
static_assert(kPendingCallBytes == 45 && kDiscFileBytes == 20 && kCardFileBytes == 21);

// Reads a container's element count and refuses one whose records could not
// fit in the bytes left; when saving writes `current`.
bool serializeCount(StateIO& io, size_t current, uint64_t& n, size_t recordBytes) {
    return io.count(current, n, recordBytes) && io.ok;
}

void serializePendingCall(StateIO& io, PendingCall& call) {
    io.value(call.kind);
    io.value(call.priority);
    io.value(call.nextElement);
    io.value(call.secondHandler);
    io.value(call.phase);
    io.value(call.steps);
    io.value(call.nextCallback);
    io.value(call.savedRa);
    io.value(call.savedV0);
    io.u32Vector(call.callbacks);
}

// A card file's blocks must name card blocks 1 to 15 and its position must
// lie inside the file, whatever a damaged state says.
bool cardFileValid(const CardFile& file) {
    if (file.blocks.empty() || file.blocks.size() > kCardBlocks) return false;
    for (uint32_t block : file.blocks)
        if (block < 1 || block > kCardBlocks) return false;
    return file.position <= file.blocks.size() * MemoryCard::kBlockSize;
}

}  // namespace

void HleBios::serialize(StateIO& io) {
    io.chunkTag("BIOS");
    io.value(callCount);
    io.value(nextFd);
    io.value(inIrqChain);
    io.value(chainIrqBits);
    io.value(chainBaseDepth);

    uint64_t n = 0;
    if (!serializeCount(io, pendingCalls.size(), n, kPendingCallBytes)) return;
    if (io.loading) pendingCalls.assign(static_cast<size_t>(n), PendingCall{});
    for (PendingCall& call : pendingCalls) serializePendingCall(io, call);

    if (io.loading) discFiles.clear();
    if (!serializeCount(io, discFiles.size(), n, kDiscFileBytes)) return;
    if (io.loading) {
        for (uint64_t i = 0; i < n && io.ok; ++i) {
            int32_t fd = 0;
            DiscFile file;
            io.value(fd);
            io.value(file.position);
            io.byteVector(file.data);
            if (io.ok) discFiles[fd] = std::move(file);
        }
    } else {
        for (auto& [fd, file] : discFiles) {
            int32_t key = fd;
            io.value(key);
            io.value(file.position);
            io.byteVector(file.data);
        }
    }

    if (io.loading) cardFiles.clear();
    if (!serializeCount(io, cardFiles.size(), n, kCardFileBytes)) return;
    auto cardFile = [&](int32_t& fd, CardFile& file) {
        io.value(fd);
        serializeCardRef(io, file.card, cards);
        io.u32Vector(file.blocks);
        io.value(file.position);
        io.value(file.async);
    };
    if (io.loading) {
        for (uint64_t i = 0; i < n && io.ok; ++i) {
            int32_t fd = 0;
            CardFile file;
            cardFile(fd, file);
            if (!io.ok) break;
            if (!cardFileValid(file)) {
                io.ok = false;
                break;
            }
            cardFiles[fd] = std::move(file);
        }
    } else {
        for (auto& [fd, file] : cardFiles) {
            int32_t key = fd;
            cardFile(key, file);
        }
    }

    serializeCardRef(io, dirCard, cards);
    if (!serializeCount(io, dirPattern.size(), n, 1)) return;
    if (io.loading) dirPattern.resize(static_cast<size_t>(n));
    if (n != 0) io.bytes(dirPattern.data(), static_cast<size_t>(n));
    io.value(dirIndex);
}

}  // namespace zevrik
