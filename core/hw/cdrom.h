#pragma once
// The CD-ROM controller as the guest sees it: four byte-wide registers banked
// by an index, parameter/response/data FIFOs, interrupt flags with their enable
// mask, and a drive that reads sectors at single or double speed.
//
// Nothing is answered at once. Every command queues its responses with delays
// in CPU cycles; the front of the queue counts down and is delivered only once
// the guest has acknowledged the previous interrupt. The Engine clocks the
// controller with the cycles elapsed since its last call and asks for the next
// deadline; it never steps it cycle by cycle.
//
// Sectors come only through `hw::SectorSource` (null: no disc). Data sectors
// reach the guest through data-ready interrupts and the data FIFO; XA audio
// sectors go to `xaPort` and raise nothing.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/disc/sector_source.h"
#include "core/hw/state_io.h"

namespace zevrik {

enum class CdromCommand : uint8_t {
    Getstat = 0x01,
    Setloc = 0x02,
    ReadN = 0x06,
    Pause = 0x09,
    Init = 0x0A,
    Mute = 0x0B,
    Demute = 0x0C,
    Setfilter = 0x0D,
    Setmode = 0x0E,
    Getparam = 0x0F,
    GetlocL = 0x10,
    GetlocP = 0x11,
    GetTN = 0x13,
    SeekL = 0x15,
    SeekP = 0x16,
    Test = 0x19,
    GetID = 0x1A,
    ReadS = 0x1B,
    ReadTOC = 0x1E,
};

struct PendingResponse {
    int32_t delay = 0;  // cycles left before delivery
    uint8_t type = 0;   // interrupt type 1 to 5
    std::vector<uint8_t> bytes;
};

// Response delays in CPU cycles (33868800 per second).
namespace cdrom_timing {
constexpr int32_t kFirstResponse = 50401;
constexpr int32_t kSeek = 18944;
constexpr int32_t kLongOperation = 2097152;
constexpr int64_t kReadStartDouble = 451584;
constexpr int64_t kReadStartSingle = 903168;
constexpr int64_t kSectorDouble = 225792;
constexpr int64_t kSectorSingle = 451584;
}  // namespace cdrom_timing

class CdromController {
public:
    // Interrupt types as they appear in the low bits of the flag register.
    static constexpr uint8_t kIntDataReady = 1;
    static constexpr uint8_t kIntComplete = 2;
    static constexpr uint8_t kIntAcknowledge = 3;
    static constexpr uint8_t kIntError = 5;

    // `mode` bits the controller acts on.
    static constexpr uint8_t kModeDoubleSpeed = 0x80;
    static constexpr uint8_t kModeXaAdpcm = 0x40;
    static constexpr uint8_t kModeWholeSector = 0x20;
    static constexpr uint8_t kModeXaFilter = 0x08;

    // Status byte bits.
    static constexpr uint8_t kStatusError = 0x01;
    static constexpr uint8_t kStatusMotorOn = 0x02;
    static constexpr uint8_t kStatusSeeking = 0x40;
    static constexpr uint8_t kStatusReading = 0x20;

    static constexpr size_t kParameterFifoSize = 16;
    // A guest that keeps writing commands without acknowledging would grow the
    // queue without end; real programs never have more than a few waiting.
    static constexpr size_t kMaxPendingResponses = 64;

    explicit CdromController(hw::SectorSource* sectorSource = nullptr) : source(sectorSource) {}

    // Wiring, set by the Engine; none of these is saved.
    hw::SectorSource* source = nullptr;                // not owned; null = no disc
    std::function<void()> irqPort;                     // raises the CD-ROM interrupt request
    std::function<void(const uint8_t*)> xaPort;        // receives raw XA audio sectors

    // Register interface; `offset` is address & 3.
    uint8_t read8(uint32_t offset);
    uint16_t read16(uint32_t offset);
    uint32_t read32(uint32_t offset);
    void write(uint32_t offset, uint8_t value);
    // Next data word for DMA channel 3 (up to four bytes, little-endian).
    uint32_t readDataWord() { return readData(4); }

    // Clocking by the Engine.
    void tick(uint32_t cycles);
    uint64_t cyclesToNextEvent() const;

    uint8_t statusByte() const;
    void executeCommand(uint8_t command);
    void queueResponse(int32_t delay, uint8_t type, std::vector<uint8_t> bytes);
    void queueError(uint8_t code);
    void removePendingInt1();

    void serialize(StateIO& io);

    // Read-only views for the Engine's diagnostics and for tests.
    const std::deque<PendingResponse>& pendingResponses() const { return pending; }
    uint8_t currentMode() const { return mode; }
    bool isReading() const { return reading != 0; }
    bool isBusy() const { return busy != 0; }
    uint32_t currentSector() const { return currentLba; }
    const std::array<uint8_t, hw::kRawSectorSize>& deliveredSector() const { return dataBuffer; }

private:
    uint32_t readData(int count);
    void writeRequest(uint8_t value);
    void deliverFront();
    void readNextSector(uint32_t cycles);
    void startRead();
    int64_t sectorPeriod() const;

    uint8_t index = 0;
    uint8_t interruptEnable = 0;
    uint8_t interruptFlags = 0;
    std::deque<uint8_t> parameterFifo;
    std::deque<uint8_t> responseFifo;
    std::vector<uint8_t> dataFifo;
    uint64_t dataReadIndex = 0;
    std::deque<PendingResponse> pending;

    uint8_t busy = 0;
    uint8_t mode = 0;
    uint8_t filterFile = 0;
    uint8_t filterChannel = 0;
    uint8_t muted = 0;
    uint8_t motorOn = 1;
    uint8_t reading = 0;
    uint8_t seekPending = 0;

    uint32_t setlocLba = 0;
    uint32_t currentLba = 0;
    int64_t countdown = 0;
    uint8_t sectorWaiting = 0;

    std::array<uint8_t, hw::kRawSectorSize> readBuffer{};
    std::array<uint8_t, hw::kRawSectorSize> dataBuffer{};
};

}  // namespace zevrik
