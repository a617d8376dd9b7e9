// CD-ROM controller: register interface, response queue and delivery,
// clocking and the save-state chunk. Commands and the drive are in
// cdrom_commands.cpp.

#include "core/hw/cdrom.h"

#include <algorithm>
#include <limits>

namespace zevrik {

namespace {

// Data FIFO fill from the delivered sector.
constexpr size_t kHeaderOffset = 12;
// In whole-sector mode the data FIFO takes 2340 bytes starting at kHeaderOffset; otherwise it
// takes the 2048 user bytes starting at offset 24.
constexpr size_t kWholeSectorBytes = 2340;
constexpr size_t kUserDataOffset = 24;
constexpr size_t kUserDataBytes = 2048;

}  // namespace

// Only the motor and reading bits come from state here; queueError adds the error bit itself.
uint8_t CdromController::statusByte() const {
    uint8_t stat = 0;
    if (motorOn) stat |= kStatusMotorOn;
    if (reading) stat |= kStatusReading;
    return stat;
}

// ---- Registers -------------------------------------------------------------

uint8_t CdromController::read8(uint32_t offset) {
    // Bits 0-1 give the register bank. Bit 3 means no parameters are queued, bit 4 means there is
    // room for more, bit 5 means a response is unread, bit 6 means data is unread and bit 7 means
    // busy; an idle controller in bank 0 reads 0x18.
    switch (offset & 3) {
        case 0: {
            uint8_t v = index & 3;
            if (parameterFifo.empty()) v |= 0x08;
            if (parameterFifo.size() < kParameterFifoSize) v |= 0x10;
            if (!responseFifo.empty()) v |= 0x20;
            if (dataReadIndex < dataFifo.size()) v |= 0x40;
            if (busy) v |= 0x80;
            return v;
        }
        case 1: {
            // Reading an empty response FIFO gives 0 and changes nothing.
            if (responseFifo.empty()) return 0;
            const uint8_t v = responseFifo.front();
            responseFifo.pop_front();
            return v;
        }
        case 2:
            return static_cast<uint8_t>(readData(1));
        default:
            // An odd bank reads the flags and an even bank reads the enable mask; the top three
            // bits always read as set.
            return ((index & 1) ? interruptFlags : interruptEnable) | 0xE0;
    }
}

uint16_t CdromController::read16(uint32_t offset) {
    // A wide read at offset 2 packs data bytes little-endian; any other offset gives the
    // zero-extended 8-bit register.
    if ((offset & 3) == 2) return static_cast<uint16_t>(readData(2));
    return read8(offset);
}

uint32_t CdromController::read32(uint32_t offset) {
    if ((offset & 3) == 2) return readData(4);
    return read8(offset);
}

uint32_t CdromController::readData(int count) {
    uint32_t v = 0;
    // The read stops at the end of the FIFO and leaves the upper bytes zero; a 4-byte read with 2
    // bytes left returns them in the low 16 bits.
    for (int i = 0; i < count && dataReadIndex < dataFifo.size(); ++i)
        v |= static_cast<uint32_t>(dataFifo[static_cast<size_t>(dataReadIndex++)]) << (8 * i);
    return v;
}

void CdromController::write(uint32_t offset, uint8_t value) {
    switch (offset & 3) {
        case 0:
            index = value & 3;
            return;
        case 1:
            if (index == 0) {
                // busy is set before the command runs and stays set until an acknowledge or error
                // is delivered. Parameters are cleared only after executeCommand, so the command
                // still sees them.
                busy = 1;
                executeCommand(value);
                parameterFifo.clear();
            }
            return;
        case 2:
            if (index == 0) {
                // Parameters beyond kParameterFifoSize are dropped.
                if (parameterFifo.size() < kParameterFifoSize) parameterFifo.push_back(value);
            } else if (index == 1) {
                interruptEnable = value & 0x1F;
            }
            return;
        default:
            if (index == 0) {
                writeRequest(value);
            } else if (index == 1) {
                // Writing 1s acknowledges the matching low five flag bits; bit 6 also empties the
                // parameter FIFO.
                interruptFlags &= static_cast<uint8_t>(~(value & 0x1F));
                if (value & 0x40) parameterFifo.clear();
            }
            return;
    }
}

void CdromController::writeRequest(uint8_t value) {
    // A request with bit 7 clear discards the data FIFO, unread bytes included.
    if (!(value & 0x80)) {
        dataFifo.clear();
        dataReadIndex = 0;
        return;
    }
    if (dataReadIndex < dataFifo.size()) return;  // the guest has not taken the last sector yet
    const bool whole = (mode & kModeWholeSector) != 0;
    const auto first = dataBuffer.begin() + (whole ? kHeaderOffset : kUserDataOffset);
    dataFifo.assign(first, first + (whole ? kWholeSectorBytes : kUserDataBytes));
    dataReadIndex = 0;
}

// ---- Response queue --------------------------------------------------------

void CdromController::queueResponse(int32_t delay, uint8_t type, std::vector<uint8_t> bytes) {
    // A data-ready response always gets in past the cap: the drive reads
    // nothing more until it is delivered, so there is one at most, and
    // dropping it would leave the drive waiting for it for good.
    if (pending.size() >= kMaxPendingResponses && type != kIntDataReady) return;
    pending.push_back(PendingResponse{delay, type, std::move(bytes)});
}

void CdromController::queueError(uint8_t code) {
    queueResponse(cdrom_timing::kFirstResponse, kIntError,
                  {static_cast<uint8_t>(statusByte() | kStatusError), code});
}

// Drops every queued data-ready response; one that has already been delivered is unaffected.
void CdromController::removePendingInt1() {
    std::erase_if(pending, [](const PendingResponse& r) { return r.type == kIntDataReady; });
}

void CdromController::deliverFront() {
    PendingResponse& r = pending.front();
    // The new response replaces any bytes the guest left unread, and its type becomes the low
    // three flag bits.
    responseFifo.assign(r.bytes.begin(), r.bytes.end());
    interruptFlags = static_cast<uint8_t>((interruptFlags & 0xF8) | (r.type & 7));
    if (r.type == kIntDataReady) {
        // The sector moves to dataBuffer only here, so a later request fills the FIFO from the
        // sector just announced.
        dataBuffer = readBuffer;
        sectorWaiting = 0;
    } else if (r.type == kIntAcknowledge || r.type == kIntError) {
        busy = 0;
    }
    pending.pop_front();
    // An IRQ is raised only when an enabled flag is set and an irqPort is attached.
    if ((interruptFlags & interruptEnable & 0x1F) && irqPort) irqPort();
}

// ---- Clocking --------------------------------------------------------------

void CdromController::tick(uint32_t cycles) {
    if (!pending.empty()) {
        PendingResponse& front = pending.front();
        // Only the front response counts down, clamped at 0; a delay of 100 after 150 cycles
        // becomes 0. It is delivered only once the guest has cleared the low three flag bits.
        front.delay = static_cast<int64_t>(cycles) >= front.delay ? 0 : front.delay - static_cast<int32_t>(cycles);
        if (front.delay == 0 && (interruptFlags & 7) == 0) deliverFront();
    }
    if (reading) readNextSector(cycles);
}

uint64_t CdromController::cyclesToNextEvent() const {
    uint64_t r = std::numeric_limits<uint64_t>::max();
    if (!pending.empty() && (interruptFlags & 7) == 0)
        r = static_cast<uint64_t>(std::max<int32_t>(pending.front().delay, 1));
    // The result is the nearer of the front response's delay (at least 1, and only when it could
    // be delivered) and the read countdown while no sector waits. An event that only the guest can
    // unblock adds nothing, and the maximum value means no event is due.
    if (reading && !sectorWaiting) r = std::min<uint64_t>(r, countdown <= 0 ? 1 : static_cast<uint64_t>(countdown));
    return r;
}

// ---- Save state ------------------------------------------------------------

void CdromController::serialize(StateIO& io) {
    io.chunkTag("CDRM");
    io.value(index);
    io.value(interruptEnable);
    io.value(interruptFlags);
    io.byteDeque(parameterFifo);
    io.byteDeque(responseFifo);
    io.byteVector(dataFifo);
    io.value(dataReadIndex);

    // Each response takes its delay, type and byte count at least, so a
    // count whose responses cannot fit in the bytes left is damage; it is
    // refused before anything is allocated for it.
    uint64_t count = 0;
    // On load, count receives the stored number; countSound is false when that many responses
    // cannot fit in the bytes left.
    const bool countSound = io.count(pending.size(), count,
                                       sizeof(PendingResponse::delay) + sizeof(PendingResponse::type) + sizeof(uint64_t));
    if (io.loading) {
        // A refused count leaves pending as it was and reads no more of the chunk.
        if (!countSound || !io.ok) {
            io.ok = false;
            return;
        }
        pending.clear();
        // The loop stops at the first read failure; responses read before it stay queued.
        for (uint64_t i = 0; i < count && io.ok; ++i) {
            PendingResponse r;
            io.value(r.delay);
            io.value(r.type);
            io.byteVector(r.bytes);
            pending.push_back(std::move(r));
        }
    } else {
        for (PendingResponse& r : pending) {
            io.value(r.delay);
            io.value(r.type);
            io.byteVector(r.bytes);
        }
    }

    // Save and load go through the same list, so its order is the layout of the chunk.
    for (uint8_t* flag : {&busy, &mode, &filterFile, &filterChannel, &muted, &motorOn, &reading, &seekPending})
        io.value(*flag);
    io.value(setlocLba);
    io.value(currentLba);
    io.value(countdown);
    io.value(sectorWaiting);
    io.bytes(readBuffer.data(), readBuffer.size());
    io.bytes(dataBuffer.data(), dataBuffer.size());

    // A read index past the restored FIFO marks the whole state as refused.
    if (io.loading && io.ok && dataReadIndex > dataFifo.size()) io.ok = false;
}

}  // namespace zevrik
