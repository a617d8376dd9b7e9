// Memory card: the card's side of the serial protocol and its save-state fields.
//
// A selection is 0x81, the command byte, two ID bytes and then the command's
// own bytes. Read:   host 81 52 00 00 MSB LSB, then 134 × 00;
//                    card -- FLAG 5A 5D 00 MSB 5C 5D MSB LSB data×128 CHK 'G'.
// Write:  host 81 57 00 00 MSB LSB data×128 CHK 00 00 00; the card echoes the
//         previous byte and ends 5C 5D, then 'G', 'N' (bad checksum) or FF.
// Status: host 81 53 then 00s; card -- FLAG 5A 5D 5C 5D 04 00 00 80.

#include <algorithm>

#include "core/hw/memory_card.h"
#include "core/hw/state_io.h"

namespace zevrik {

namespace {

constexpr uint8_t kSelectCard = 0x81;
constexpr uint8_t kIdle = 0xFF;
constexpr uint8_t kId1 = 0x5A;
constexpr uint8_t kId2 = 0x5D;
constexpr uint8_t kAck1 = 0x5C;
constexpr uint8_t kAck2 = 0x5D;
constexpr uint8_t kEndGood = 'G';
constexpr uint8_t kEndBadChecksum = 'N';

// Steps counted from the 0x81 byte (step 0).
constexpr uint32_t kStepCommand = 1;
constexpr uint32_t kStepId1 = 2;
constexpr uint32_t kStepId2 = 3;
constexpr uint32_t kStepAddressHigh = 4;
constexpr uint32_t kStepAddressLow = 5;
// Read.
constexpr uint32_t kReadAck1 = 6;
constexpr uint32_t kReadAck2 = 7;
constexpr uint32_t kReadConfirmHigh = 8;
constexpr uint32_t kReadConfirmLow = 9;
constexpr uint32_t kReadFirstData = 10;
constexpr uint32_t kReadChecksum = kReadFirstData + MemoryCard::kFrameSize;  // 138
constexpr uint32_t kReadEnd = kReadChecksum + 1;
// Write.
constexpr uint32_t kWriteFirstData = 6;
constexpr uint32_t kWriteChecksum = kWriteFirstData + MemoryCard::kFrameSize;  // 134
constexpr uint32_t kWriteAck1 = kWriteChecksum + 1;
constexpr uint32_t kWriteAck2 = kWriteChecksum + 2;
constexpr uint32_t kWriteEnd = kWriteChecksum + 3;
// Status: the answers from step 4 on; all but the last are acknowledged.
constexpr uint32_t kStatusFirstInfo = 4;
constexpr std::array<uint8_t, 6> kStatusInfo = {0x5C, 0x5D, 0x04, 0x00, 0x00, 0x80};

bool isCommand(uint8_t b) {
    return b == MemoryCard::kCommandRead || b == MemoryCard::kCommandWrite || b == MemoryCard::kCommandStatus;
}

}  // namespace

bool MemoryCard::transfer(uint8_t received, uint8_t& response) {
    response = kIdle;
    if (step >= kStepIgnoring) return false;
    const uint32_t n = step++;
    const uint8_t previous = lastByte;
    lastByte = received;

    if (n == 0) {
        if (received == kSelectCard) return true;
        step = kStepIgnoring;
        return false;
    }
    if (n == kStepCommand) {
        response = flag;
        command = received;
        if (isCommand(received)) return true;
        step = kStepIgnoring;
        return false;
    }
    if (!isCommand(command)) return false;
    if (n == kStepId1) {
        response = kId1;
        return true;
    }
    if (n == kStepId2) {
        response = kId2;
        return true;
    }
    switch (command) {
        case kCommandRead: return transferRead(n, received, previous, response);
        case kCommandWrite: return transferWrite(n, received, previous, response);
        default: return transferStatus(n, response);
    }
}

bool MemoryCard::transferRead(uint32_t n, uint8_t received, uint8_t previous, uint8_t& response) {
    switch (n) {
        case kStepAddressHigh:
            response = 0x00;
            sector = static_cast<uint16_t>(received << 8);
            return true;
        case kStepAddressLow:
            response = previous;
            sector = static_cast<uint16_t>(sector | received);
            checksum = static_cast<uint8_t>((sector >> 8) ^ (sector & 0xFF));
            return true;
        case kReadAck1: response = kAck1; return true;
        case kReadAck2: response = kAck2; return true;
        case kReadConfirmHigh:
            response = sectorInRange() ? static_cast<uint8_t>(sector >> 8) : kIdle;
            return true;
        case kReadConfirmLow:
            response = sectorInRange() ? static_cast<uint8_t>(sector & 0xFF) : kIdle;
            return sectorInRange();
        default: break;
    }
    // Past the address only a frame that exists is sent.
    if (!sectorInRange()) return false;
    if (n >= kReadFirstData && n < kReadChecksum) {
        response = image[size_t{sector} * kFrameSize + (n - kReadFirstData)];
        checksum ^= response;
        return true;
    }
    if (n == kReadChecksum) {
        response = checksum;
        return true;
    }
    if (n == kReadEnd) response = kEndGood;
    return false;
}

bool MemoryCard::transferWrite(uint32_t n, uint8_t received, uint8_t previous, uint8_t& response) {
    if (n == kStepAddressHigh) {
        response = 0x00;
        sector = static_cast<uint16_t>(received << 8);
        return true;
    }
    if (n == kStepAddressLow) {
        response = previous;
        sector = static_cast<uint16_t>(sector | received);
        checksum = static_cast<uint8_t>((sector >> 8) ^ (sector & 0xFF));
        return true;
    }
    if (n >= kWriteFirstData && n <= kWriteChecksum) {
        // The card echoes the previous byte while it receives.
        response = previous;
        if (n < kWriteChecksum) frameBuffer[n - kWriteFirstData] = received;
        checksum ^= received;  // after the host's checksum byte, 0 means it matched
        return true;
    }
    if (n == kWriteAck1) {
        response = kAck1;
        return true;
    }
    if (n == kWriteAck2) {
        response = kAck2;
        return true;
    }
    if (n != kWriteEnd || !sectorInRange()) return false;
    if (checksum != 0) {
        response = kEndBadChecksum;
        return false;
    }
    response = kEndGood;
    const auto target = image.begin() + static_cast<std::ptrdiff_t>(size_t{sector} * kFrameSize);
    if (!std::equal(frameBuffer.begin(), frameBuffer.end(), target)) {
        std::ranges::copy(frameBuffer, target);
        dirty = 1;
    }
    flag &= static_cast<uint8_t>(~kFlagNoWriteYet);
    return false;
}

bool MemoryCard::transferStatus(uint32_t n, uint8_t& response) {
    if (n < kStatusFirstInfo || n >= kStatusFirstInfo + kStatusInfo.size()) return false;
    const uint32_t i = n - kStatusFirstInfo;
    response = kStatusInfo[i];
    return i + 1 < kStatusInfo.size();
}

void MemoryCard::serialize(StateIO& io) {
    uint8_t savedFlag = flag;
    uint32_t savedStep = step;
    uint8_t savedCommand = command;
    uint8_t savedLastByte = lastByte;
    uint8_t savedChecksum = checksum;
    uint16_t savedSector = sector;
    std::array<uint8_t, kFrameSize> savedFrame = frameBuffer;
    io.value(savedFlag);
    io.value(savedStep);
    io.value(savedCommand);
    io.value(savedLastByte);
    io.value(savedChecksum);
    io.value(savedSector);
    io.value(savedFrame);
    if (!io.loading || !io.ok) return;

    // A run of the protocol never leaves the step beyond "ignoring", nor past
    // the command byte with a command the card does not know.
    const bool pastCommand = savedStep > kStepCommand && savedStep < kStepIgnoring;
    if (savedStep > kStepIgnoring || (pastCommand && !isCommand(savedCommand))) {
        io.ok = false;
        return;
    }
    flag = savedFlag;
    step = savedStep;
    command = savedCommand;
    lastByte = savedLastByte;
    checksum = savedChecksum;
    sector = savedSector;
    frameBuffer = savedFrame;
}

}  // namespace zevrik
