// The SIO0 serial port: the digital pad in port 1 and the memory cards in
// both ports, one byte exchanged per data write, each acknowledged byte
// followed 1344 cycles later by the acknowledge and its interrupt.
#include "core/engine/engine.h"

namespace zevrik {

namespace {

// Control register bits.
constexpr uint32_t kCtrlSelect = 1u << 1;
constexpr uint32_t kCtrlAcknowledge = 1u << 4;
constexpr uint32_t kCtrlReset = 1u << 6;
constexpr uint32_t kCtrlAckIrqEnable = 1u << 12;
constexpr uint32_t kCtrlPort2 = 1u << 13;

// Status register bits.
constexpr uint32_t kStatTxReady = 1u << 0;
constexpr uint32_t kStatRxWaiting = 1u << 1;
constexpr uint32_t kStatTxFinished = 1u << 2;
constexpr uint32_t kStatAck = 1u << 7;
constexpr uint32_t kStatIrq = 1u << 9;

constexpr uint8_t kCardCommandStart = 0x81;
constexpr uint8_t kIdle = 0xFF;

// Pad exchange steps; 5 is a pad that stays silent until the next selection.
constexpr uint32_t kPadSilent = 5;

}  // namespace

// On the wire a held button is 0.
uint16_t Engine::wirePadWord() const {
    return static_cast<uint16_t>(~padButtons());
}

uint32_t Engine::readSio0Status() const {
    return kStatTxReady | kStatTxFinished | (sio0RxFifo.empty() ? 0 : kStatRxWaiting) | (sio0Ack ? kStatAck : 0) |
           (sio0IrqLatch ? kStatIrq : 0);
}

uint8_t Engine::readSio0Data() {
    if (sio0RxFifo.empty()) return kIdle;
    const uint8_t byte = sio0RxFifo.front();
    sio0RxFifo.erase(sio0RxFifo.begin());
    return byte;
}

void Engine::writeSio0Data(uint8_t byte) {
    uint8_t answer = kIdle;
    bool acknowledge = false;
    sio0Ack = 0;
    const bool selected = sio0Ctrl & kCtrlSelect;
    MemoryCard* const card = memoryCards[(sio0Ctrl & kCtrlPort2) ? 1 : 0];
    if (selected && card && sio0Step == 0 && byte == kCardCommandStart) {
        card->step = 0;
        sio0Step = kSio0StepCard;
    }
    if (sio0Step == kSio0StepCard) {
        // A card exchange whose card has gone (a state loaded into a run
        // without that card) answers like an empty slot.
        if (card)
            acknowledge = card->transfer(byte, answer);
        else
            sio0Step = kPadSilent;
    } else if (selected && !(sio0Ctrl & kCtrlPort2)) {
        switch (sio0Step) {
        case 0:
            acknowledge = byte == 0x01;
            sio0Step = acknowledge ? 1 : kPadSilent;
            break;
        case 1:
            acknowledge = byte == 0x42;
            if (acknowledge) answer = 0x41;  // digital pad
            sio0Step = acknowledge ? 2 : kPadSilent;
            break;
        case 2:
            answer = 0x5A;
            acknowledge = true;
            sio0Step = 3;
            break;
        case 3:
            answer = static_cast<uint8_t>(wirePadWord());
            acknowledge = true;
            sio0Step = 4;
            break;
        case 4:
            answer = static_cast<uint8_t>(wirePadWord() >> 8);
            sio0Step = kPadSilent;
            break;
        default:
            // Step 5, or a position no exchange reaches (a damaged state).
            sio0Step = kPadSilent;
            break;
        }
    }
    if (sio0RxFifo.size() < kSio0FifoDepth) sio0RxFifo.push_back(answer);
    sio0AckCountdown = acknowledge ? kSio0AckDelay : 0;
}

void Engine::writeSio0Control(uint16_t value) {
    if (value & kCtrlReset) {
        sio0RxFifo.clear();
        sio0Mode = sio0Baud = 0;
        sio0Ack = sio0IrqLatch = 0;
        sio0AckCountdown = 0;
    }
    if (value & kCtrlAcknowledge) sio0IrqLatch = 0;
    if (!(value & kCtrlSelect) || ((value ^ sio0Ctrl) & kCtrlPort2)) sio0Step = 0;
    sio0Ctrl = value & ~(kCtrlAcknowledge | kCtrlReset);
}

void Engine::tickSio0(uint32_t cycles) {
    if (sio0AckCountdown == 0) return;
    if (sio0AckCountdown > cycles) {
        sio0AckCountdown -= cycles;
        return;
    }
    sio0AckCountdown = 0;
    sio0Ack = 1;
    if ((sio0Ctrl & kCtrlAckIrqEnable) && !sio0IrqLatch) {
        sio0IrqLatch = 1;
        raiseIrq(kIrqSio0);
    }
}

}  // namespace zevrik
