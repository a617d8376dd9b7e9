// CD-ROM controller: command execution and the drive that reads sectors at
// single or double speed between the Engine's catch-ups.

#include <algorithm>

#include "core/hw/cdrom.h"

namespace zevrik {

namespace {

using namespace cdrom_timing;

constexpr uint8_t kErrorReadFailed = 0x04;
constexpr uint8_t kErrorWrongTestParameters = 0x10;
constexpr uint8_t kErrorWrongParameterCount = 0x20;
constexpr uint8_t kErrorUnknownCommand = 0x40;
constexpr uint8_t kTestVersion = 0x20;  // Test sub-function: controller date and version
constexpr uint32_t kLeadInSectors = 150;  // two seconds before LBA 0

// Raw sector offsets the drive looks at.
constexpr size_t kSectorHeader = 12;  // minute, second, frame, mode, then the subheader
constexpr size_t kSubheaderFile = 16;
constexpr size_t kSubheaderChannel = 17;
constexpr size_t kSubheaderSubmode = 18;
constexpr uint8_t kSubmodeAudio = 0x04;

uint32_t fromBcd(uint8_t v) { return (v >> 4) * 10u + (v & 0x0F); }
uint8_t toBcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Appends minute, second and frame of a sector count, in BCD.
void appendMsf(std::vector<uint8_t>& out, uint32_t sectors) {
    out.push_back(toBcd(sectors / (60 * 75)));
    out.push_back(toBcd(sectors / 75 % 60));
    out.push_back(toBcd(sectors % 75));
}

// Parameter count each command expects; -1 for commands without a row.
int expectedParameters(uint8_t command) {
    switch (static_cast<CdromCommand>(command)) {
        case CdromCommand::Setloc: return 3;
        case CdromCommand::Setfilter: return 2;
        case CdromCommand::Setmode: return 1;
        case CdromCommand::Getstat:
        case CdromCommand::ReadN:
        case CdromCommand::ReadS:
        case CdromCommand::Pause:
        case CdromCommand::Init:
        case CdromCommand::Mute:
        case CdromCommand::Demute:
        case CdromCommand::Getparam:
        case CdromCommand::GetlocL:
        case CdromCommand::GetlocP:
        case CdromCommand::GetTN:
        case CdromCommand::SeekL:
        case CdromCommand::SeekP:
        case CdromCommand::GetID:
        case CdromCommand::ReadTOC: return 0;
        case CdromCommand::Test: return 1;  // checked separately: its error differs
    }
    return -1;
}

}  // namespace

int64_t CdromController::sectorPeriod() const {
    return (mode & kModeDoubleSpeed) ? kSectorDouble : kSectorSingle;
}

void CdromController::executeCommand(uint8_t command) {
    const uint8_t stat = statusByte();
    const int expected = expectedParameters(command);
    const auto cmd = static_cast<CdromCommand>(command);

    if (expected < 0) {
        queueError(kErrorUnknownCommand);
        return;
    }
    if (cmd == CdromCommand::Test) {
        if (parameterFifo.size() == 1 && parameterFifo[0] == kTestVersion)
            queueResponse(kFirstResponse, kIntAcknowledge, {0x94, 0x09, 0x19, 0xC0});
        else
            queueError(kErrorWrongTestParameters);
        return;
    }
    if (parameterFifo.size() != static_cast<size_t>(expected)) {
        queueError(kErrorWrongParameterCount);
        return;
    }

    // Commands that only change a setting break out to the common
    // acknowledge below; the others queue their own responses and return.
    switch (cmd) {
        case CdromCommand::Getstat:
            break;
        case CdromCommand::Setloc: {
            const uint32_t sector =
                (fromBcd(parameterFifo[0]) * 60 + fromBcd(parameterFifo[1])) * 75 + fromBcd(parameterFifo[2]);
            setlocLba = sector < kLeadInSectors ? 0 : sector - kLeadInSectors;
            seekPending = 1;
            break;
        }
        case CdromCommand::Mute:
            muted = 1;
            break;
        case CdromCommand::Demute:
            muted = 0;
            break;
        case CdromCommand::Setfilter:
            filterFile = parameterFifo[0];
            filterChannel = parameterFifo[1];
            break;
        case CdromCommand::Setmode:
            mode = parameterFifo[0];
            break;

        case CdromCommand::ReadN:
        case CdromCommand::ReadS:
            startRead();
            return;

        case CdromCommand::Pause:
            reading = 0;
            sectorWaiting = 0;
            removePendingInt1();
            queueResponse(kFirstResponse, kIntAcknowledge, {stat});
            queueResponse(kLongOperation, kIntComplete, {statusByte()});
            return;

        case CdromCommand::Init:
            mode = 0;
            motorOn = 1;
            reading = 0;
            sectorWaiting = 0;
            pending.clear();
            queueResponse(kFirstResponse, kIntAcknowledge, {stat});
            queueResponse(kLongOperation, kIntComplete, {statusByte()});
            return;

        case CdromCommand::Getparam:
            queueResponse(kFirstResponse, kIntAcknowledge, {stat, mode, 0x00, filterFile, filterChannel});
            return;

        case CdromCommand::GetlocL:
            queueResponse(kFirstResponse, kIntAcknowledge,
                          std::vector<uint8_t>(dataBuffer.begin() + kSectorHeader, dataBuffer.begin() + kSectorHeader + 8));
            return;

        case CdromCommand::GetlocP: {
            std::vector<uint8_t> r{0x01, 0x01};
            appendMsf(r, currentLba);
            appendMsf(r, currentLba + kLeadInSectors);
            queueResponse(kFirstResponse, kIntAcknowledge, std::move(r));
            return;
        }

        case CdromCommand::GetTN:
            queueResponse(kFirstResponse, kIntAcknowledge, {stat, 0x01, 0x01});
            return;

        case CdromCommand::SeekL:
        case CdromCommand::SeekP:
            currentLba = setlocLba;
            reading = 0;
            seekPending = 0;
            queueResponse(kFirstResponse, kIntAcknowledge, {static_cast<uint8_t>(stat | kStatusSeeking)});
            queueResponse(kSeek, kIntComplete, {statusByte()});
            return;

        case CdromCommand::GetID:
            queueResponse(kFirstResponse, kIntAcknowledge, {stat});
            if (source)
                queueResponse(kSeek, kIntComplete, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'I'});
            else
                queueResponse(kSeek, kIntError, {0x08, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
            return;

        case CdromCommand::ReadTOC:
            queueResponse(kFirstResponse, kIntAcknowledge, {stat});
            queueResponse(kLongOperation, kIntComplete, {statusByte()});
            return;

        case CdromCommand::Test:
            return;  // answered above
    }
    // The commands that only change a setting answer with the status alone.
    queueResponse(kFirstResponse, kIntAcknowledge, {stat});
}

void CdromController::startRead() {
    if (seekPending) {
        currentLba = setlocLba;
        seekPending = 0;
    }
    removePendingInt1();
    sectorWaiting = 0;
    reading = 1;
    countdown = (mode & kModeDoubleSpeed) ? kReadStartDouble : kReadStartSingle;
    queueResponse(kFirstResponse, kIntAcknowledge, {statusByte()});
}

// The drive's part of a tick: count down to the next sector and read it,
// unless the previous sector still waits for its data-ready delivery.
void CdromController::readNextSector(uint32_t cycles) {
    // Any countdown at or below zero means "due"; starting from zero keeps a
    // damaged saved value from overflowing.
    countdown = std::max<int64_t>(countdown, 0) - static_cast<int64_t>(cycles);
    if (countdown >= 1) return;
    if (sectorWaiting) {
        countdown = 0;
        return;
    }

    if (source && source->read(currentLba, readBuffer.data())) {
        ++currentLba;
        const bool audio = (readBuffer[kSubheaderSubmode] & kSubmodeAudio) != 0;
        if ((mode & kModeXaAdpcm) && audio) {
            const bool passes = !(mode & kModeXaFilter) || (readBuffer[kSubheaderFile] == filterFile &&
                                                             readBuffer[kSubheaderChannel] == filterChannel);
            if (passes && xaPort && !muted) xaPort(readBuffer.data());
        } else {
            queueResponse(0, kIntDataReady, {statusByte()});
            sectorWaiting = 1;
        }
    } else {
        reading = 0;
        queueResponse(0, kIntError, {static_cast<uint8_t>(statusByte() | kStatusError), kErrorReadFailed});
    }
    countdown = sectorPeriod();
}

}  // namespace zevrik
