// The guest-visible side of the SPU: construction and reset, the register
// interface, sound RAM transfers and the "SPU " save-state chunk.

#include "core/hw/spu.h"

namespace zevrik {

namespace {

// Masking keeps only the halfword offset within the 512-byte window, so an odd address reaches the
// same register as the even one below it and any higher address bits are ignored.
constexpr uint32_t kRegisterMask = 0x1FE;       // offset inside 0x1F801C00..0x1F801DFF
// Offsets below this are voice registers, and dividing by kVoiceStride puts them in voice blocks 0
// to 23.
constexpr uint32_t kControlBlock = 0x180;       // 0x1F801D80: first control register
constexpr uint32_t kVoiceStride = 0x10;

// Voice register offsets inside a voice's 16 bytes.
constexpr uint32_t kVoiceVolumeLeft = 0x0;
constexpr uint32_t kVoiceVolumeRight = 0x2;
constexpr uint32_t kVoicePitch = 0x4;
constexpr uint32_t kVoiceStart = 0x6;
constexpr uint32_t kVoiceAdsr1 = 0x8;
constexpr uint32_t kVoiceAdsr2 = 0xA;
constexpr uint32_t kVoiceLevel = 0xC;
constexpr uint32_t kVoiceRepeat = 0xE;

constexpr uint16_t kInitialVolume = 0x3FFF;

}  // namespace

Spu::Spu() { reset(); }

void Spu::reset() {
    soundRam.assign(kSoundRamSize, 0);
    voices.fill(SpuVoice{});
    registers.fill(0);
    // Main volume is the only register given a nonzero value. currentMainVolume is derived from it
    // through applySpuVolume because mixSample scales by currentMainVolume, not by the register.
    registers[kMainVolumeLeft] = registers[kMainVolumeRight] = kInitialVolume;
    applySpuVolume(currentMainVolume[0], kInitialVolume);
    applySpuVolume(currentMainVolume[1], kInitialVolume);
    endx = 0;
    transferAddress = 0;
    // Enable and unmute start set, so the dry voice mix is heard after reset; the reverb and CD
    // bits start clear.
    spucnt = kCntEnable | kCntUnmute;
    reverbAddress = 0;
    reverbPhase = 0;
    reverbOut = {0, 0};
    cycleAccumulator = 0;
    output.clear();
    cdInput.clear();
}

void Spu::writeRegister(uint32_t address, uint16_t value) {
    const uint32_t r = address & kRegisterMask;
    if (r < kControlBlock) {
        // Example: address 0x1F801C26 gives r = 0x26, voice 0x26 / 0x10 = 2 and slot 0x26 & 0xE =
        // 6, which is its start address.
        SpuVoice& voice = voices[r / kVoiceStride];
        switch (r & 0xE) {
        case kVoiceVolumeLeft:
            voice.volumeLeft = value;
            applySpuVolume(voice.currentVolumeLeft, value);
            break;
        case kVoiceVolumeRight:
            voice.volumeRight = value;
            applySpuVolume(voice.currentVolumeRight, value);
            break;
        case kVoicePitch: voice.pitch = value; break;
        case kVoiceStart: voice.startAddress = uint32_t{value} * 8; break;
        case kVoiceAdsr1: voice.adsr1 = value; break;
        case kVoiceAdsr2: voice.adsr2 = value; break;
        // Only 15 bits are kept, the same 0 to 0x7FFF range that stepEnvelope clamps the level to.
        case kVoiceLevel: voice.envelopeLevel = value & 0x7FFF; break;
        case kVoiceRepeat: voice.repeatAddress = uint32_t{value} * 8; break;
        }
        return;
    }

    const uint32_t index = (r - kControlBlock) / 2;
    // Every control write is stored first, so reads that fall to the default case return it, and
    // any side effect follows. Example: 0x1F801D88 gives r = 0x188 and index 4.
    registers[index] = value;
    switch (index) {
    case kMainVolumeLeft: applySpuVolume(currentMainVolume[0], value); break;
    case kMainVolumeRight: applySpuVolume(currentMainVolume[1], value); break;
    case kKeyOnLow: keyOn(value); break;
    // Only the low 8 bits of a high-half key register count, reaching voices 16 to 23.
    case kKeyOnHigh: keyOn(uint32_t{value & 0xFFu} << 16); break;
    case kKeyOffLow: keyOff(value); break;
    case kKeyOffHigh: keyOff(uint32_t{value & 0xFFu} << 16); break;
    case kReverbBase: reverbAddress = uint32_t{value} * 8; break;
    case kTransferAddress: transferAddress = uint32_t{value} * 8; break;
    // The FIFO stores the value little-endian at transferAddress and moves on by 2, wrapping
    // through kSoundRamMask.
    case kTransferFifo:
        soundRam[transferAddress & kSoundRamMask] = static_cast<uint8_t>(value);
        soundRam[(transferAddress + 1) & kSoundRamMask] = static_cast<uint8_t>(value >> 8);
        transferAddress = (transferAddress + 2) & kSoundRamMask;
        break;
    case kControl: spucnt = value; break;
    default: break;
    }
}

uint16_t Spu::readRegister(uint32_t address) const {
    const uint32_t r = address & kRegisterMask;
    if (r < kControlBlock) {
        const SpuVoice& voice = voices[r / kVoiceStride];
        switch (r & 0xE) {
        case kVoiceVolumeLeft: return voice.volumeLeft;
        case kVoiceVolumeRight: return voice.volumeRight;
        case kVoicePitch: return voice.pitch;
        case kVoiceStart: return static_cast<uint16_t>(voice.startAddress >> 3);
        case kVoiceAdsr1: return voice.adsr1;
        case kVoiceAdsr2: return voice.adsr2;
        case kVoiceLevel: return voice.envelopeLevel;
        default: return static_cast<uint16_t>(voice.repeatAddress >> 3);
        }
    }

    const uint32_t index = (r - kControlBlock) / 2;
    switch (index) {
    case kEndxLow: return static_cast<uint16_t>(endx);
    case kEndxHigh: return static_cast<uint16_t>(endx >> 16);
    case kTransferAddress: return static_cast<uint16_t>(transferAddress >> 3);
    case kControl: return spucnt;
    case kStatus: {
        const uint16_t mode = spucnt & 0x30;
        // Status copies control bits 0 to 5 and repeats bit 5 as bit 7; mode bits 4 and 5 add bit
        // 8 for 0x20 and bit 9 for 0x30. Example: control 0x30 reads as 0x30 | 0x80 | 0x200 =
        // 0x2B0.
        uint16_t status = (spucnt & 0x3F) | ((spucnt & 0x20) << 2);
        if (mode == 0x20) status |= 0x100;
        if (mode == 0x30) status |= 0x200;
        return status;
    }
    case kCurrentMainVolumeLeft: return static_cast<uint16_t>(currentMainVolume[0]);
    case kCurrentMainVolumeRight: return static_cast<uint16_t>(currentMainVolume[1]);
    default: return registers[index];
    }
}

void Spu::dmaRead(uint8_t* destination, size_t length) {
    if (!destination) return;
    for (size_t i = 0; i < length; ++i) {
        // Each byte's address is masked on its own, so a transfer running past the end of sound
        // RAM continues from its start; the final mask leaves transferAddress in range for the
        // next access. A null destination leaves the address unchanged.
        destination[i] = soundRam[transferAddress & kSoundRamMask];
        ++transferAddress;
    }
    transferAddress &= kSoundRamMask;
}

void Spu::dmaWrite(const uint8_t* source, size_t length) {
    if (!source) return;
    for (size_t i = 0; i < length; ++i) {
        soundRam[transferAddress & kSoundRamMask] = source[i];
        ++transferAddress;
    }
    transferAddress &= kSoundRamMask;
}

void Spu::serialize(StateIO& io) {
    io.chunkTag("SPU ");
    io.byteVector(soundRam);
    // A sound RAM of the wrong length fails the load but is resized back, so soundRam keeps its
    // fixed size.
    if (io.loading && soundRam.size() != kSoundRamSize) {
        io.ok = false;
        soundRam.resize(kSoundRamSize);
    }
    // Voices and registers are copied as raw memory, so SpuVoice's layout is part of the state
    // format.
    io.bytes(voices.data(), sizeof(voices));
    io.bytes(registers.data(), sizeof(registers));
    io.value(currentMainVolume[0]);
    io.value(currentMainVolume[1]);
    io.value(endx);
    io.value(transferAddress);
    io.value(spucnt);
    io.value(reverbAddress);
    io.value(reverbPhase);
    io.value(reverbOut[0]);
    io.value(reverbOut[1]);
    io.value(cycleAccumulator);
    io.i16Deque(cdInput);
    // The output buffer is not saved, so samples still waiting when a state loads are dropped.
    if (io.loading) output.clear();
}

}  // namespace zevrik
