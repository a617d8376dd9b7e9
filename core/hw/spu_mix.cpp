// The per-sample mix: voices with their volumes, CD audio, the reverb unit in
// sound RAM and the main volume, producing one stereo sample every 768 cycles.

#include <algorithm>

#include "core/hw/spu.h"

namespace zevrik {

namespace {

// Reverb configuration registers, in order from 0x1F801DC0.
enum ReverbReg : uint32_t {
    dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
    mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME,
    mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF,
    mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};

inline int32_t clamp16(int32_t v) { return std::clamp(v, -0x8000, 0x7FFF); }
inline int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x8000, 0x7FFF)); }

// The reverb's view of sound RAM: samples addressed by a register value (in
// 8-byte units) plus a byte offset, relative to the current position and
// wrapping inside the work area [base, 512 KiB).
class ReverbArea {
public:
    ReverbArea(std::vector<uint8_t>& ram, const uint16_t* config, uint32_t base, uint32_t position,
               bool writable)
        : ram_(ram.data()), config_(config), base_(base), size_(kSoundRamSize - base),
          position_(position), writable_(writable) {}

    int32_t reg(ReverbReg r) const { return static_cast<int16_t>(config_[r]); }
    int64_t offset(ReverbReg r) const { return int64_t{config_[r]} * 8; }

    int32_t read(int64_t byteOffset) const {
        const uint32_t a = address(byteOffset);
        return static_cast<int16_t>(ram_[a] | (ram_[a + 1] << 8));
    }
    void write(int64_t byteOffset, int64_t value) const {
        if (!writable_) return;
        const uint32_t a = address(byteOffset);
        const auto v = static_cast<uint16_t>(clamp16(value));
        ram_[a] = static_cast<uint8_t>(v);
        ram_[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    bool writable() const { return writable_; }

private:
    uint32_t address(int64_t byteOffset) const {
        int64_t r = (byteOffset - base_ + position_) % size_;
        if (r < 0) r += size_;
        return (base_ + static_cast<uint32_t>(r)) & ~1u;
    }

    uint8_t* ram_;
    const uint16_t* config_;
    int64_t base_;
    int64_t size_;
    int64_t position_;
    bool writable_;
};

// One side of the reverb output: four combs and two all-pass filters.
int32_t reverbSide(const ReverbArea& area, ReverbReg comb1, ReverbReg comb2, ReverbReg comb3,
                   ReverbReg comb4, ReverbReg apf1, ReverbReg apf2) {
    // The comb sum is taken in 32 bits, wrapping like the hardware's adder.
    const uint32_t combSum = static_cast<uint32_t>(area.reg(vCOMB1) * area.read(area.offset(comb1))) +
                             static_cast<uint32_t>(area.reg(vCOMB2) * area.read(area.offset(comb2))) +
                             static_cast<uint32_t>(area.reg(vCOMB3) * area.read(area.offset(comb3))) +
                             static_cast<uint32_t>(area.reg(vCOMB4) * area.read(area.offset(comb4)));
    const int32_t c = static_cast<int32_t>(combSum) >> 15;

    const int64_t apf1Out = area.offset(apf1) - area.offset(dAPF1);
    const int32_t a1 = clamp16(c - ((area.reg(vAPF1) * area.read(apf1Out)) >> 15));
    area.write(area.offset(apf1), a1);
    const int32_t b1 = clamp16(area.read(apf1Out) + ((a1 * area.reg(vAPF1)) >> 15));

    const int64_t apf2Out = area.offset(apf2) - area.offset(dAPF2);
    const int32_t a2 = clamp16(b1 - ((area.reg(vAPF2) * area.read(apf2Out)) >> 15));
    area.write(area.offset(apf2), a2);
    return clamp16(area.read(apf2Out) + ((a2 * area.reg(vAPF2)) >> 15));
}

}  // namespace

void Spu::runReverb(int32_t inputLeft, int32_t inputRight) {
    const uint16_t* config = &registers[kReverbConfig];
    const uint32_t base = uint32_t{registers[kReverbBase]} * 8;
    const ReverbArea area(soundRam, config, base, reverbAddress, spucnt & kCntReverb);

    const int32_t lin = (clamp16(inputLeft) * area.reg(vLIN)) >> 15;
    const int32_t rin = (clamp16(inputRight) * area.reg(vRIN)) >> 15;

    if (area.writable()) {
        const struct { ReverbReg m, d; int32_t input; } reflections[4] = {
            {mLSAME, dLSAME, lin}, {mRSAME, dRSAME, rin}, {mLDIFF, dRDIFF, lin}, {mRDIFF, dLDIFF, rin}};
        for (const auto& r : reflections) {
            const int64_t m = area.offset(r.m);
            const int32_t prev = area.read(m - 2);
            const int32_t wall = (area.read(area.offset(r.d)) * area.reg(vWALL)) >> 15;
            // Widened: the difference times vIIR can pass 32 bits.
            area.write(m, prev + ((int64_t{wall - prev + r.input} * area.reg(vIIR)) >> 15));
        }
    }

    const int32_t left = reverbSide(area, mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4, mLAPF1, mLAPF2);
    const int32_t right = reverbSide(area, mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4, mRAPF1, mRAPF2);
    reverbOut[0] = (left * static_cast<int16_t>(registers[kReverbVolumeLeft])) >> 15;
    reverbOut[1] = (right * static_cast<int16_t>(registers[kReverbVolumeRight])) >> 15;

    reverbAddress += 2;
    if (reverbAddress >= kSoundRamSize || reverbAddress < base) reverbAddress = base;
}

StereoSample Spu::mixSample() {
    const int16_t* table = interpolationTable().data();
    const uint32_t reverbEnable = registers[kReverbEnableLow] | ((registers[kReverbEnableHigh] & 0xFFu) << 16);
    int32_t dryLeft = 0, dryRight = 0, wetLeft = 0, wetRight = 0;
    for (int n = 0; n < kSpuVoiceCount; ++n) {
        SpuVoice& voice = voices[n];
        if (!voice.playing()) continue;
        const int32_t v = voiceOutput(voice, table);
        const int32_t l = (voice.currentVolumeLeft * v) >> 15;
        const int32_t r = (voice.currentVolumeRight * v) >> 15;
        dryLeft += l;
        dryRight += r;
        if (reverbEnable & (1u << n)) {
            wetLeft += l;
            wetRight += r;
        }
        advanceVoice(voice, n);
    }
    if (!(spucnt & kCntEnable) || !(spucnt & kCntUnmute)) dryLeft = dryRight = 0;

    // CD audio is drained whether or not it is heard.
    int32_t cdLeft = 0, cdRight = 0;
    if (cdInput.size() >= 2) {
        cdLeft = cdInput[0];
        cdRight = cdInput[1];
        cdInput.pop_front();
        cdInput.pop_front();
    }
    if (spucnt & kCntCdAudio) {
        const int32_t cl = (cdLeft * static_cast<int16_t>(registers[kCdVolumeLeft])) >> 15;
        const int32_t cr = (cdRight * static_cast<int16_t>(registers[kCdVolumeRight])) >> 15;
        dryLeft += cl;
        dryRight += cr;
        if (spucnt & kCntCdReverb) {
            wetLeft += cl;
            wetRight += cr;
        }
    }

    if (reverbPhase == 0) runReverb(wetLeft, wetRight);
    reverbPhase ^= 1;

    constexpr uint16_t kReverbAudible = kCntEnable | kCntUnmute | kCntReverb;
    const bool audible = (spucnt & kReverbAudible) == kReverbAudible;
    const int32_t rl = audible ? reverbOut[0] : 0;
    const int32_t rr = audible ? reverbOut[1] : 0;
    StereoSample s;
    s.left = static_cast<int16_t>(clamp16(int64_t{rl} + ((clamp16(dryLeft) * currentMainVolume[0]) >> 15)));
    s.right = static_cast<int16_t>(clamp16(int64_t{rr} + ((clamp16(dryRight) * currentMainVolume[1]) >> 15)));
    return s;
}

void Spu::tick(uint32_t cycles) {
    const uint64_t pending = uint64_t{cycleAccumulator} + cycles;
    // Most catch-ups end before the next sample and only move the count;
    // the mixing loop stays out of line so that this path saves no registers.
    if (pending < kSpuCyclesPerSample) {
        cycleAccumulator = static_cast<uint32_t>(pending);
        return;
    }
    mixPending(pending);
}

void Spu::mixPending(uint64_t pending) {
    const size_t limit = 2 * kSpuOutputLimitFrames;
    while (pending >= kSpuCyclesPerSample) {
        pending -= kSpuCyclesPerSample;
        const StereoSample s = mixSample();
        // Nobody is taking the samples (a headless run, fast-forward): keep
        // the first second and drop the rest, like a CD batch that does not fit.
        if (output.size() < limit) {
            output.push_back(s.left);
            output.push_back(s.right);
        }
    }
    cycleAccumulator = static_cast<uint32_t>(pending);
}

void Spu::takeSamples(std::vector<int16_t>& out) {
    out.clear();
    out.swap(output);
}

void Spu::pushCdAudio(const int16_t* frames, size_t frameCount) {
    if (!frames) return;
    const size_t waiting = cdInput.size() / 2;
    if (frameCount > kSpuCdInputLimitFrames || waiting + frameCount > kSpuCdInputLimitFrames) return;
    cdInput.insert(cdInput.end(), frames, frames + 2 * frameCount);
}

}  // namespace zevrik
