/*
 * Lays out the in-memory memory card and the QuickSave snapshot byte by byte, with every
 * multi-byte field little-endian. Slot n uses directory frame n+1 of block 0 and the whole of
 * block n+1. Its directory frame marks it as the first block of a one-block file and holds its
 * identifier. Its block starts with an "SC" title frame, and the payload follows at kDataOffset.
 * listSlots and readSlot treat a slot as present only when both the directory state and the "SC"
 * mark are there. The QuickSave is a 184-byte header followed by RAM, scratchpad and VRAM in that
 * order; Capture writes it and Restore reads it back field by field.
 */
#include "cli/selftest/save_manager.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/engine/engine.h"
#include "core/hw/memory_card.h"
#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "SAVE";
constexpr size_t kFrame = MemoryCard::kFrameSize;
constexpr size_t kBlock = MemoryCard::kBlockSize;

// Title frame of a slot block: "SC", icon flag, block count, title, palette.
constexpr size_t kTitleIconFlag = 2;
constexpr uint8_t kIconFlagValue = 0x11;
constexpr size_t kTitleBlockCount = 3;
constexpr size_t kTitleText = 4;
constexpr size_t kTitlePalette = 96;
constexpr int kPaletteColours = 16;

// QuickSave header offsets.
constexpr size_t kQsVersion = 8;
constexpr size_t kQsFrameCounter = 12;
constexpr size_t kQsRamLength = 20;
constexpr size_t kQsScratchpadLength = 24;
constexpr size_t kQsVramLength = 28;
constexpr size_t kQsRegisters = 32;
constexpr size_t kMagicLength = 8;

// Frame 0 of the card holds the "MC" header, so slot n's directory entry is frame n+1.
uint8_t* directoryFrame(std::vector<uint8_t>& image, uint32_t slot) { return image.data() + kFrame * (slot + 1); }
const uint8_t* directoryFrame(const std::vector<uint8_t>& image, uint32_t slot) {
    return image.data() + kFrame * (slot + 1);
}

// Applied only after the last write to the card header or to a directory frame.
void seal(uint8_t* frame) { MemoryCard::sealFrame(std::span<uint8_t, kFrame>(frame, kFrame)); }

// Text of at most `limit` bytes, ending at the first zero.
std::string zeroTerminated(const uint8_t* p, size_t limit) {
    const auto* end = std::find(p, p + limit, uint8_t{0});
    return std::string(p, end);
}

// Only kStateFirst counts as held; a free slot or one in any other state reads as empty.
bool slotHeld(const std::vector<uint8_t>& image, uint32_t slot) {
    return readLe32(directoryFrame(image, slot) + MemoryCard::kDirState) == MemoryCard::kStateFirst;
}

bool blockHasTitle(const std::vector<uint8_t>& image, uint32_t slot) {
    const uint8_t* block = image.data() + kBlock * (slot + 1);
    return block[0] == 'S' && block[1] == 'C';
}

// The register block of the CPU: r0-r31, PC, HI, LO, SR, CAUSE, EPC.
void storeRegisters(const CpuContext& cpu, uint8_t* p) {
    for (uint32_t i = 0; i < 32; ++i) writeLe32(p + 4 * i, cpu.regs[i]);
    // The 32 general registers take 128 bytes, and these six follow from offset 128, 152 bytes in
    // all. Starting at header offset 32, the register block ends at 184, the header size.
    const uint32_t tail[6] = {cpu.pc, cpu.hi, cpu.lo, cpu.sr, cpu.cause, cpu.epc};
    for (size_t i = 0; i < 6; ++i) writeLe32(p + 128 + 4 * i, tail[i]);
}

void loadRegisters(CpuContext& cpu, const uint8_t* p) {
    for (uint32_t i = 0; i < 32; ++i) cpu.regs[i] = readLe32(p + 4 * i);
    // Reads the same order that storeRegisters writes, so a snapshot restores every register to
    // its saved value.
    uint32_t* tail[6] = {&cpu.pc, &cpu.hi, &cpu.lo, &cpu.sr, &cpu.cause, &cpu.epc};
    for (size_t i = 0; i < 6; ++i) *tail[i] = readLe32(p + 128 + 4 * i);
}

}  // namespace

void VirtualMemoryCard::format() {
    // Zeroing all 128 KB also removes every "SC" title mark, so a slot reads as empty even before
    // its directory state is checked.
    image.assign(kSize, 0);
    image[0] = 'M';
    image[1] = 'C';
    seal(image.data());
    for (uint32_t slot = 0; slot < SaveManager::kSlotCount; ++slot) {
        uint8_t* frame = directoryFrame(image, slot);
        writeLe32(frame + MemoryCard::kDirState, MemoryCard::kStateFree);
        writeLe16(frame + MemoryCard::kDirNextBlock, MemoryCard::kNoNextBlock);
        seal(frame);
    }
    formatted = true;
    logInfo(kChannel, "Formated new 128 KB PlayStation 1 virtual Memory Card.");
}

// The card is formatted at construction, so writeSlot works without a prior call to format.
SaveManager::SaveManager() { card.format(); }

bool SaveManager::writeSlot(uint32_t slot, const std::string& title, const std::string& identifier,
                            const uint8_t* payload, uint64_t size) {
    // Any valid slot on a formatted card is overwritten and succeeds, whatever it held before.
    if (slot >= kSlotCount || !card.formatted) return false;
    uint8_t* frame = directoryFrame(card.image, slot);
    std::memset(frame, 0, kFrame);
    writeLe32(frame + MemoryCard::kDirState, MemoryCard::kStateFirst);
    // Every slot file is recorded as exactly one block long, whatever the size of the payload.
    writeLe32(frame + MemoryCard::kDirFileSize, static_cast<uint32_t>(kBlock));
    writeLe16(frame + MemoryCard::kDirNextBlock, MemoryCard::kNoNextBlock);
    // The identifier is cut to 20 bytes and the title, below, to 63 bytes.
    std::memcpy(frame + MemoryCard::kDirName, identifier.data(), std::min(identifier.size(), kIdentifierLength));
    seal(frame);

    uint8_t* block = card.image.data() + kBlock * (slot + 1);
    std::memset(block, 0, kFrame);
    block[0] = 'S';
    block[1] = 'C';
    block[kTitleIconFlag] = kIconFlagValue;
    block[kTitleBlockCount] = 1;
    std::memcpy(block + kTitleText, title.data(), std::min(title.size(), kTitleLength));
    // Sixteen grey palette entries with the same 5-bit value g = 2i in each channel. For example,
    // i = 3 gives g = 6, and 6 | 192 | 6144 = 6342. The entries end at 96 + 32 = 128, where the
    // payload starts.
    for (int i = 0; i < kPaletteColours; ++i) {
        const uint16_t g = static_cast<uint16_t>(2 * i);
        writeLe16(block + kTitlePalette + 2 * i, static_cast<uint16_t>(g | g << 5 | g << 10));
    }
    if (payload != nullptr && size != 0) {
        // Payload bytes past 8064 are dropped; a null payload or a size of 0 copies nothing.
        std::memcpy(block + kDataOffset, payload, static_cast<size_t>(std::min<uint64_t>(size, kDataSize)));
    }
    logInfo(kChannel, "Saved slot " + std::to_string(slot) + " (" + title + ", ID: " + identifier + ")");
    return true;
}

// Always returns kSlotCount entries in slot order. An unused slot keeps empty strings and size 0.
// A held slot without the "SC" mark gets its identifier but no title.
std::vector<SaveSlotInfo> SaveManager::listSlots() const {
    std::vector<SaveSlotInfo> slots;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        SaveSlotInfo info;
        info.slot = slot;
        if (slotHeld(card.image, slot)) {
            const uint8_t* frame = directoryFrame(card.image, slot);
            info.used = true;
            info.identifier = zeroTerminated(frame + MemoryCard::kDirName, kIdentifierLength);
            info.size = readLe32(frame + MemoryCard::kDirFileSize);
            if (blockHasTitle(card.image, slot)) {
                info.title = zeroTerminated(card.image.data() + kBlock * (slot + 1) + kTitleText, kTitleLength);
            }
        }
        slots.push_back(std::move(info));
    }
    return slots;
}

bool SaveManager::readSlot(uint32_t slot, std::vector<uint8_t>& out) const {
    if (slot >= kSlotCount || !card.formatted || !slotHeld(card.image, slot) || !blockHasTitle(card.image, slot)) {
        return false;
    }
    // Always hands back the full 8064-byte data area rather than the size that was written, so a
    // caller compares only the bytes it stored.
    const uint8_t* data = card.image.data() + kBlock * (slot + 1) + kDataOffset;
    out.assign(data, data + kDataSize);
    return true;
}

bool SaveManager::CaptureQuickSave(Engine& engine, std::vector<uint8_t>& out) {
    const size_t ramLength = engine.ram.size();
    const size_t scratchLength = engine.scratchpad.size();
    const size_t vramLength = engine.gpu.vram.size() * 2;
    // The output size is 184 plus RAM, scratchpad and twice the VRAM pixel count, since each pixel
    // is stored as two bytes.
    out.assign(kQuickSaveHeaderSize + ramLength + scratchLength + vramLength, 0);
    uint8_t* p = out.data();
    std::memcpy(p, kQuickSaveMagic, kMagicLength);
    writeLe32(p + kQsVersion, kQuickSaveVersion);
    // The frame counter is the only 64-bit field and fills offsets 12-19, so the lengths start at
    // 20.
    writeLe64(p + kQsFrameCounter, engine.frameCounter);
    writeLe32(p + kQsRamLength, static_cast<uint32_t>(ramLength));
    writeLe32(p + kQsScratchpadLength, static_cast<uint32_t>(scratchLength));
    writeLe32(p + kQsVramLength, static_cast<uint32_t>(vramLength));
    storeRegisters(engine.cpu, p + kQsRegisters);
    p += kQuickSaveHeaderSize;
    std::copy(engine.ram.begin(), engine.ram.end(), p);
    p += ramLength;
    std::copy(engine.scratchpad.begin(), engine.scratchpad.end(), p);
    p += scratchLength;
    for (uint16_t pixel : engine.gpu.vram) {
        writeLe16(p, pixel);
        p += 2;
    }
    logInfo(kChannel, "QuickSave snapshot captured at frame " + std::to_string(engine.frameCounter));
    return true;
}

bool SaveManager::RestoreQuickSave(Engine& engine, const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < kQuickSaveHeaderSize) {
        logError(kChannel, "Corrupted or undersized QuickSave buffer.");
        return false;
    }
    // The checks run from the cheapest to the widest: header length, then magic and version, then
    // whether the three lengths fit in size, then whether they equal this machine's sizes.
    if (std::memcmp(data, kQuickSaveMagic, kMagicLength) != 0 || readLe32(data + kQsVersion) != kQuickSaveVersion) {
        logError(kChannel, "Invalid QuickSave header magic or version.");
        return false;
    }
    // Each length is read from 32 bits, so their sum cannot overflow the 64-bit comparison below.
    const uint64_t ramLength = readLe32(data + kQsRamLength);
    const uint64_t scratchLength = readLe32(data + kQsScratchpadLength);
    const uint64_t vramLength = readLe32(data + kQsVramLength);
    if (size < kQuickSaveHeaderSize + ramLength + scratchLength + vramLength) {
        logError(kChannel, "Incomplete QuickSave snapshot data.");
        return false;
    }
    // Only this machine's memory sizes are taken: anything else would leave
    // memory half restored or overrun it.
    if (ramLength != Engine::kRamSize || scratchLength != Engine::kScratchpadSize ||
        vramLength != uint64_t{Gpu::kVramPixels} * 2) {
        logError(kChannel, "QuickSave memory sizes do not match this machine.");
        return false;
    }
    const uint8_t* p = data + kQuickSaveHeaderSize;
    // Copied in place: the CPU's RAM view points into these vectors.
    engine.ram.resize(Engine::kRamSize);
    engine.scratchpad.resize(Engine::kScratchpadSize);
    std::copy(p, p + ramLength, engine.ram.begin());
    engine.onRamRangeWritten(0, Engine::kRamSize);
    p += ramLength;
    std::copy(p, p + scratchLength, engine.scratchpad.begin());
    p += scratchLength;
    // VRAM is decoded into a temporary vector and handed to the GPU in a single loadVram call.
    std::vector<uint16_t> pixels(static_cast<size_t>(vramLength / 2));
    for (uint16_t& pixel : pixels) {
        pixel = readLe16(p);
        p += 2;
    }
    engine.gpu.loadVram(pixels);
    loadRegisters(engine.cpu, data + kQsRegisters);
    // The snapshot holds no next-PC or branch state, so execution resumes at the saved pc with the
    // following instruction next and no branch pending.
    engine.cpu.nextPc = engine.cpu.pc + 4;
    engine.cpu.isBranch = false;
    engine.frameCounter = readLe64(data + kQsFrameCounter);
    logInfo(kChannel, "QuickSave restored successfully. Current frame: " + std::to_string(engine.frameCounter));
    return true;
}

}  // namespace zevrik
