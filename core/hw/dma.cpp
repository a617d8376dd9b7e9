/*
 * Emulates a multi-channel DMA controller behind a small register window, moving words between RAM
 * (through the DmaMemory interface) and per-channel device callbacks. CPU writes land in write,
 * which updates registers and calls startIfReady whenever DPCR or a CHCR changes. Most transfers
 * run in full at start and only report completion after a cycle countdown. Block mode with a ready
 * port is paced instead, moving blocks inside tick while the device reports ready. activeMask_ and
 * pacedMask_ mirror the per-channel active and requestPaced flags; tick and cyclesToNextEvent
 * depend on them, and serialize rebuilds them after loading.
 */
#include "core/hw/dma.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace zevrik {

namespace {

// Keeps bits 2-20, so every DMA address is word-aligned and wraps inside a 2 MiB window instead of
// leaving RAM.
constexpr uint32_t kRamWordMask = 0x1FFFFC;

constexpr uint32_t kRegDpcr = 0x70;
constexpr uint32_t kRegDicr = 0x74;
constexpr uint32_t kRegMadr = 0x0;
constexpr uint32_t kRegBcr = 0x4;
constexpr uint32_t kRegChcr = 0x8;

constexpr uint32_t kChcrToDevice = 1u << 0;
constexpr uint32_t kChcrStepBack = 1u << 1;
constexpr uint32_t kChcrSyncShift = 9;
constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
// A channel starts only if the trigger bit is set or its sync mode is nonzero, so manual mode (0)
// needs the trigger.
constexpr uint32_t kChcrStartable = kChcrTrigger | (3u << kChcrSyncShift);
constexpr uint32_t kOtcChcrBits = 0x51000000;  // busy, trigger, bit 30

constexpr uint32_t kSyncManual = 0;
constexpr uint32_t kSyncBlock = 1;
constexpr uint32_t kSyncLinkedList = 2;

constexpr uint32_t kDicrReadWrite = 0x00FF803F;  // bits 0-5 and 15-23
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMasterEnable = 1u << 23;
// Writing 1 to any of these per-channel flag bits (24-30) through DICR clears it.
constexpr uint32_t kDicrFlags = 0x7F000000;
constexpr uint32_t kDicrOutput = 1u << 31;

constexpr uint32_t kListEnd = 1u << 23;
// Bounds how many list nodes are followed, so a list that loops back on itself still ends.
constexpr uint32_t kListNodeCap = 0x100000;
constexpr uint32_t kOtcEnd = 0xFFFFFF;

// Word counts of 0 in BCR mean 0x10000.
uint32_t wordCount(uint32_t bcr) {
    // For example, BCR 0x00200010 gives 16 words and BCR 0x00200000 gives 0x10000.
    const uint32_t n = bcr & 0xFFFF;
    return n ? n : 0x10000;
}

uint32_t syncMode(uint32_t chcr) { return (chcr >> kChcrSyncShift) & 3; }

// Stands in for RAM when no memory is wired: reads 0, drops writes.
struct NoMemory final : hw::DmaMemory {
    uint32_t read32(uint32_t) override { return 0; }
    void write32(uint32_t, uint32_t) override {}
};

hw::DmaMemory* noMemory() {
    static NoMemory none;
    return &none;
}

}  // namespace

// A null memory falls back to the shared NoMemory instance, so memory_ is never null.
DmaController::DmaController(hw::DmaMemory* memory) : memory_(memory ? memory : noMemory()) {}

void DmaController::connect(unsigned channel, DmaPorts ports) {
    if (channel >= kChannelCount) return;
    DmaChannel& ch = channels_[channel];
    ch.fromDevice = std::move(ports.fromDevice);
    ch.toDevice = std::move(ports.toDevice);
    ch.ready = std::move(ports.ready);
}

uint32_t DmaController::read(uint32_t offset) const {
    // 0x70 and 0x74 are global registers; any other offset selects a channel from bits 4-6 and a
    // register from bits 2-3. For example, 0x28 is channel 2's CHCR.
    switch (offset & 0x7C) {
    case kRegDpcr: return dpcr_;
    case kRegDicr: return dicr_;
    default: break;
    }
    const unsigned n = (offset >> 4) & 7;
    if (n >= kChannelCount) return 0;
    const DmaChannel& ch = channels_[n];
    switch (offset & 0xC) {
    case kRegMadr: return ch.madr;
    case kRegBcr: return ch.bcr;
    case kRegChcr: return ch.chcr;
    default: return 0;
    }
}

void DmaController::write(uint32_t offset, uint32_t value, uint32_t mask) {
    // Bits outside mask keep their old value, so partial-width writes change only the masked
    // bytes.
    const auto merge = [value, mask](uint32_t old) { return (value & mask) | (old & ~mask); };

    switch (offset & 0x7C) {
    case kRegDpcr:
        dpcr_ = merge(dpcr_);
        // Setting a channel's enable bit can start a channel whose CHCR was already armed.
        for (unsigned n = 0; n < kChannelCount; ++n) startIfReady(n);
        return;
    case kRegDicr: {
        // Read/write bits are replaced, any flag written as 1 is cleared (0x01000000 acknowledges
        // channel 0), and bit 31 is recomputed by updateIrq.
        const uint32_t v = value & mask;
        const uint32_t keep = kDicrReadWrite & mask;
        dicr_ = (dicr_ & ~keep) | (v & keep);
        dicr_ &= ~(v & kDicrFlags);
        updateIrq();
        return;
    }
    default: break;
    }

    const unsigned n = (offset >> 4) & 7;
    if (n >= kChannelCount) return;
    DmaChannel& ch = channels_[n];
    switch (offset & 0xC) {
    case kRegMadr: ch.madr = merge(ch.madr) & 0x00FFFFFF; break;
    case kRegBcr: ch.bcr = merge(ch.bcr); break;
    case kRegChcr:
        ch.chcr = merge(ch.chcr);
        // The OTC channel keeps only busy, trigger and bit 30 from the write and always has
        // step-back set.
        if (n == kOtcChannel) ch.chcr = (ch.chcr & kOtcChcrBits) | kChcrStepBack;
        startIfReady(n);
        break;
    default: break;
    }
}

void DmaController::startIfReady(unsigned n) {
    DmaChannel& ch = channels_[n];
    if (ch.active || !(ch.chcr & kChcrBusy) || !(ch.chcr & kChcrStartable)) return;
    // Channel n's enable bit in DPCR is bit 3+4n, so channel 2 needs bit 11.
    if (!(dpcr_ & (1u << (3 + 4 * n)))) return;

    ch.active = 1;
    activeMask_ |= 1u << n;
    ch.chcr &= ~kChcrTrigger;
    // Paced transfers move data in tick while the ready port says yes, so countdown stays unused
    // until the last block is done.
    if (syncMode(ch.chcr) == kSyncBlock && ch.ready) {
        ch.requestPaced = 1;
        pacedMask_ |= 1u << n;
        ch.countdown = 0;
        return;
    }
    ch.requestPaced = 0;
    // Everything has already moved, and completion fires once tick has counted words+1 cycles. For
    // example, 16 words complete after 17 cycles.
    ch.countdown = runTransfer(n) + 1;
}

uint32_t DmaController::runTransfer(unsigned n) {
    DmaChannel& ch = channels_[n];
    uint32_t address = ch.madr & kRamWordMask;

    if (n == kOtcChannel) {
        // Ordering-table clear: a backward chain of pointers ending in the end marker.
        const uint32_t count = wordCount(ch.bcr);
        // With count 4 at 0x100, this writes 0xFC at 0x100, 0xF8 at 0xFC and 0xF4 at 0xF8, and
        // then the end marker lands at 0xF4.
        for (uint32_t i = 1; i < count; ++i) {
            const uint32_t next = (address - 4) & kRamWordMask;
            memory_->write32(address, next);
            address = next;
        }
        memory_->write32(address, kOtcEnd);
        return count;
    }

    switch (syncMode(ch.chcr)) {
    case kSyncLinkedList: {
        uint32_t words = 0;
        for (uint32_t node = 0; node < kListNodeCap; ++node) {
            // The top 8 bits of the header give the payload length and the low bits give the next
            // node. Payload always goes forward to the device whatever the step bit says, and
            // words counts headers as well.
            const uint32_t header = memory_->read32(address);
            const uint32_t size = header >> 24;
            uint32_t at = address;
            for (uint32_t i = 0; i < size; ++i) {
                at = (at + 4) & kRamWordMask;
                const uint32_t word = memory_->read32(at);
                if (ch.toDevice) ch.toDevice(word);
            }
            words += size + 1;
            if (header & kListEnd) break;
            address = header & kRamWordMask;
        }
        ch.madr = kOtcEnd;
        return words;
    }
    case kSyncManual: {
        const uint32_t count = wordCount(ch.bcr);
        transferWords(n, address, count);
        return count;
    }
    default: {
        // Block mode without a ready port, and sync mode 3, move everything now.
        const uint32_t count = (ch.bcr >> 16) * wordCount(ch.bcr);
        const uint32_t next = transferWords(n, address, count);
        if (syncMode(ch.chcr) == kSyncBlock) {
            ch.madr = next;
            ch.bcr &= 0xFFFF;
        }
        return count;
    }
    }
}

uint32_t DmaController::transferWords(unsigned n, uint32_t address, uint32_t count) {
    DmaChannel& ch = channels_[n];
    const uint32_t chcr = ch.chcr;
    // Adding uint32_t(-4) wraps, and masking keeps the result in range. The address after the last
    // word is returned so callers can store it back into MADR.
    const uint32_t step = (chcr & kChcrStepBack) ? uint32_t(-4) : 4u;
    if (chcr & kChcrToDevice) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word = memory_->read32(address);
            if (ch.toDevice) ch.toDevice(word);
            address = (address + step) & kRamWordMask;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            // With no source port, RAM receives 0xFFFFFFFF.
            const uint32_t word = ch.fromDevice ? ch.fromDevice() : 0xFFFFFFFF;
            memory_->write32(address, word);
            address = (address + step) & kRamWordMask;
        }
    }
    return address;
}

void DmaController::tick(uint32_t cycles) {
    // Visits active channels lowest first, and pending &= pending - 1 drops the bit just handled.
    for (uint32_t pending = activeMask_; pending != 0; pending &= pending - 1) {
        const auto n = static_cast<unsigned>(std::countr_zero(pending));
        DmaChannel& ch = channels_[n];
        if (ch.requestPaced) {
            const uint32_t blockSize = wordCount(ch.bcr);
            // Paced channels ignore cycles and move whole blocks, lowering the block count in
            // BCR's upper half each time. Once it reaches zero, countdown 1 makes a later tick
            // complete the channel.
            while ((ch.bcr >> 16) != 0 && ch.ready && ch.ready()) {
                ch.madr = transferWords(n, ch.madr & kRamWordMask, blockSize);
                ch.bcr -= 0x10000;
            }
            if ((ch.bcr >> 16) == 0) {
                ch.requestPaced = 0;
                pacedMask_ &= ~(1u << n);
                ch.countdown = 1;
            }
            continue;
        }
        // Saturating subtraction, so a large cycles value cannot wrap the countdown.
        ch.countdown = cycles >= ch.countdown ? 0 : ch.countdown - cycles;
        if (ch.countdown == 0) complete(n);
    }
}

void DmaController::complete(unsigned n) {
    DmaChannel& ch = channels_[n];
    ch.active = 0;
    activeMask_ &= ~(1u << n);
    ch.chcr &= ~kChcrBusy;
    // A completion flag (bit 24+n) is set only if its enable bit (16+n) is on.
    if (dicr_ & (1u << (16 + n))) dicr_ |= 1u << (24 + n);
    updateIrq();
}

void DmaController::updateIrq() {
    const bool wasOn = dicr_ & kDicrOutput;
    const uint32_t pending = (dicr_ >> 24) & (dicr_ >> 16) & 0x7F;
    const bool on = (dicr_ & kDicrForce) || ((dicr_ & kDicrMasterEnable) && pending);
    dicr_ = on ? (dicr_ | kDicrOutput) : (dicr_ & ~kDicrOutput);
    // The callback fires only on a rising edge of bit 31, not again while the output stays set.
    if (on && !wasOn && irq_) irq_();
}

uint64_t DmaController::cyclesToNextEvent() const {
    if (activeMask_ == 0) return std::numeric_limits<uint64_t>::max();
    // A paced channel has to poll ready, so the caller must step one cycle at a time.
    if (pacedMask_ != 0) return 1;  // nothing can be nearer
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (uint32_t pending = activeMask_; pending != 0; pending &= pending - 1) {
        const uint32_t countdown = channels_[std::countr_zero(pending)].countdown;
        // A zero countdown still needs one tick to be seen, so it counts as 1.
        best = std::min<uint64_t>(best, countdown == 0 ? 1 : countdown);
    }
    return best;
}

void DmaController::updateMasks() {
    // The masks are not saved, so they are rebuilt from the per-channel flags.
    activeMask_ = pacedMask_ = 0;
    for (unsigned n = 0; n < kChannelCount; ++n) {
        if (channels_[n].active) activeMask_ |= 1u << n;
        // A paced flag counts only on an active channel, as in tick.
        if (channels_[n].active && channels_[n].requestPaced) pacedMask_ |= 1u << n;
    }
}

void DmaController::serialize(StateIO& io) {
    io.chunkTag("DMA ");
    for (DmaChannel& ch : channels_) {
        // Field order and sizes set the saved-state layout, so saving and loading must stay in
        // step.
        io.bytes(&ch.madr, 4);
        io.bytes(&ch.bcr, 4);
        io.bytes(&ch.chcr, 4);
        io.bytes(&ch.countdown, 4);
        io.bytes(&ch.active, 1);
        io.bytes(&ch.requestPaced, 1);
    }
    io.bytes(&dpcr_, 4);
    io.bytes(&dicr_, 4);
    if (io.loading) updateMasks();
}

}  // namespace zevrik
