#pragma once
// The seven DMA channels with their shared control registers DPCR and DICR.
//
// A started transfer moves all of its words at once; only its completion (busy
// bit, flag, interrupt) waits words + 1 cycles. Block-mode channels whose device
// has a `ready` port (the MDEC pair) are the exception: they move one block per
// ready check while devices are caught up.

#include <array>
#include <cstdint>
#include <functional>

#include "core/hw/state_io.h"

namespace zevrik {

namespace hw {

// Guest RAM as the DMA controller sees it: whole words at RAM offsets already
// masked with 0x1FFFFC.
class DmaMemory {
public:
    virtual ~DmaMemory() = default;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
};

}  // namespace hw

// The device side of one channel. Any port may be empty.
struct DmaPorts {
    std::function<uint32_t()> fromDevice;
    std::function<void(uint32_t)> toDevice;
    std::function<bool()> ready;
};

struct DmaChannel {
    uint32_t madr = 0;
    uint32_t bcr = 0;
    uint32_t chcr = 0;
    uint32_t countdown = 0;  // cycles until an immediate transfer completes
    uint8_t active = 0;
    uint8_t requestPaced = 0;  // moves block by block while the device is ready
    std::function<uint32_t()> fromDevice;
    std::function<void(uint32_t)> toDevice;
    std::function<bool()> ready;
};

class DmaController {
public:
    static constexpr unsigned kChannelCount = 7;
    static constexpr unsigned kOtcChannel = 6;

    explicit DmaController(hw::DmaMemory* memory = nullptr);

    // Wires one channel's device ports; numbers of 7 and above are ignored.
    void connect(unsigned channel, DmaPorts ports);
    // The interrupt port, called once per rising edge of DICR bit 31.
    void setIrq(std::function<void()> irq) { irq_ = std::move(irq); }

    // Register access; `offset` is the address minus 0x1F801080, word-aligned.
    // Writes change only the bits set in `mask` (byte and halfword lanes).
    uint32_t read(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value, uint32_t mask = 0xFFFFFFFF);

    void tick(uint32_t cycles);
    // Cycles until the next completion, 1 while a paced channel waits on its
    // device, all ones when no channel is active.
    uint64_t cyclesToNextEvent() const;

    void serialize(StateIO& io);

    const DmaChannel& channel(unsigned n) const { return channels_[n]; }

private:
    void startIfReady(unsigned n);
    uint32_t runTransfer(unsigned n);
    uint32_t transferWords(unsigned n, uint32_t address, uint32_t count);
    void complete(unsigned n);
    void updateIrq();

    void updateMasks();

    hw::DmaMemory* memory_;
    std::function<void()> irq_;
    std::array<DmaChannel, kChannelCount> channels_{};
    uint32_t dpcr_ = 0x07654321;
    uint32_t dicr_ = 0;
    // Bit n mirrors channel n's `active` / `requestPaced` flag, so that the
    // catch-up calls cost nothing while every channel is idle.
    uint32_t activeMask_ = 0;
    uint32_t pacedMask_ = 0;
};

}  // namespace zevrik
