/*
 * Builds the per-frame report of a harness run. Each HarnessReport::frame call reports one-time
 * firsts (audible sound, a drawn polygon, a non-black display area) and gathers capped sound for
 * the WAV dump. It then compares the scene words, the display mode and the GTE screen settings
 * with the values kept from earlier calls and writes a line only when they change. Pictures are
 * written every `every` frames and a status line every kStatusPeriod frames. takeSceneWords sets
 * the remembered scene words beforehand, so that the first frame reports only real changes.
 */
#include "cli/harness/harness_report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "core/hw/cpu.h"
#include "core/hw/gpu.h"

namespace zevrik {
namespace {

// GTE control register indices read by gte().
constexpr uint32_t kGteOfx = 24;
constexpr uint32_t kGteOfy = 25;
constexpr uint32_t kGteH = 26;

// A 16.16 screen offset in the stream's default notation (160, -0.5).
std::string screenOffset(int32_t value) {
    std::ostringstream text;
    // e.g. 10485760 prints as 160 and -32768 as -0.5.
    text << value / 65536.0;
    return text.str();
}

}  // namespace

HarnessReport::HarnessReport(const BootOptions& options, const GuestAddressTable& addresses, std::ostream& out,
                             std::ostream& err)
    : options_(options), addresses_(addresses), out_(out), err_(err) {}

void HarnessReport::takeSceneWords(const std::vector<uint8_t>& ram) {
    // With a zero sceneModeWord the mode word is skipped, here and in sceneWords.
    if (addresses_.sceneModeWord) sceneMode_ = readRamWord(ram, addresses_.sceneModeWord);
    sceneRequest_ = readRamWord(ram, addresses_.sceneRequestWord);
}

void HarnessReport::frame(const HarnessFrame& machine, const std::vector<int16_t>& samples) {
    if (!audioSeen && std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; })) {
        out_ << machine.prefix << "first non-silent SPU audio\n";
        audioSeen = true;
    }
    if (!options_.dumpAudio.empty()) {
        // room is what is left before kWavMaxSamples, so the gathered sound never exceeds what
        // writeWavFile keeps; audioCut records that samples were dropped.
        const size_t room = static_cast<size_t>(kWavMaxSamples - std::min<uint64_t>(audio.size(), kWavMaxSamples));
        const size_t kept = std::min(room, samples.size());
        audio.insert(audio.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kept));
        if (kept < samples.size()) audioCut = true;
    }
    const Gpu& gpu = *machine.gpu;
    if (!polygonSeen && gpu.primitiveCount != 0) {
        out_ << machine.prefix << "first GP0 polygon drawn\n";
        polygonSeen = true;
    }
    sceneWords(machine);
    // GPUSTAT is read once and shared, so display and picture judge the same display-off state.
    const uint32_t gpustat = gpu.readGpustat();
    display(machine, gpustat);
    gte(machine);
    picture(machine, gpustat);
    status(machine);
    // Stored after display() so that its next call compares with this frame; display() stores the
    // other three mode values itself.
    displayWidth_ = gpu.displayWidth;
    displayHeight_ = gpu.displayHeight;
    displayOff_ = (gpustat & Gpu::kStatusDisplayOff) ? 1 : 0;
}

void HarnessReport::sceneWords(const HarnessFrame& machine) {
    const std::vector<uint8_t>& ram = *machine.ram;
    if (addresses_.sceneModeWord) {
        const uint32_t mode = readRamWord(ram, addresses_.sceneModeWord);
        if (mode != sceneMode_) {
            out_ << machine.prefix << "scene mode " << formatHex32(sceneMode_) << " -> " << formatHex32(mode) << "\n";
            sceneMode_ = mode;
        }
    }
    const uint32_t request = readRamWord(ram, addresses_.sceneRequestWord);
    if (request != sceneRequest_) {
        out_ << machine.prefix << "scene request id " << formatHex32(sceneRequest_) << " -> " << formatHex32(request)
             << " entry=" << formatHex32(readRamWord(ram, addresses_.sceneRequestWord + 4)) << "\n";
        sceneRequest_ = request;
    }
}

void HarnessReport::display(const HarnessFrame& machine, uint32_t gpustat) {
    const Gpu& gpu = *machine.gpu;
    const uint32_t off = (gpustat & Gpu::kStatusDisplayOff) ? 1 : 0;
    const bool is24 = gpu.display24Bit != 0;
    const bool pal = gpu.displayPal != 0;
    const bool interlaced = gpu.displayInterlace != 0;
    if (off != displayOff_ || gpu.displayWidth != displayWidth_ || gpu.displayHeight != displayHeight_ ||
        is24 != display24_ || pal != displayPal_ || interlaced != displayInterlaced_) {
        // Any mode change forgets the starts seen, so the current start is printed again with the
        // new mode.
        displayStarts_.clear();
    }
    // Y goes in the high half and X in the low; e.g. (0, 240) gives 15728640. Each start prints
    // once per mode, so two alternating buffers give two lines, not one per frame.
    if (displayStarts_.insert(uint32_t{gpu.displayY} * 65536 + gpu.displayX).second) {
        out_ << machine.prefix << "display " << (off ? "off" : "on") << " start=(" << gpu.displayX << ","
             << gpu.displayY << ") " << gpu.displayWidth << "x" << gpu.displayHeight << (is24 ? " 24bpp" : " 15bpp")
             << (interlaced ? " interlaced" : "") << (pal ? " PAL" : " NTSC") << "\n";
    }
    display24_ = is24;
    displayPal_ = pal;
    displayInterlaced_ = interlaced;
}

void HarnessReport::gte(const HarnessFrame& machine) {
    const Gte& unit = machine.cpu->gte;
    const int32_t h = static_cast<int32_t>(unit.readControl(kGteH) & 0xFFFF);
    const int32_t ofx = static_cast<int32_t>(unit.readControl(kGteOfx));
    const int32_t ofy = static_cast<int32_t>(unit.readControl(kGteOfy));
    // Nothing is printed unless H or one of the offsets differs from the last printed values.
    if (h == gteH_ && ofx == gteOfx_ && ofy == gteOfy_) return;
    out_ << machine.prefix << "gte H=" << h << " OFX=" << screenOffset(ofx) << " OFY=" << screenOffset(ofy) << "\n";
    gteH_ = h;
    gteOfx_ = ofx;
    gteOfy_ = ofy;
}

void HarnessReport::picture(const HarnessFrame& machine, uint32_t gpustat) {
    // A zero `every` turns frame dumps off rather than dividing by zero.
    const bool due =
        !options_.dumpFrames.empty() && options_.every != 0 && machine.frameCounter % options_.every == 0;
    // Once the first picture has been seen, capturing is needed only on frames due for a dump.
    if (imageSeen && !due) return;
    // With the display off no first picture can be seen: nothing to convert.
    if (!due && (gpustat & Gpu::kStatusDisplayOff)) return;
    captureDisplayRgba(*machine.gpu, picture_, pictureWidth_, pictureHeight_);
    // Alpha is ignored: a pixel counts as non-black when any RGB bit is set.
    if (!imageSeen && !(gpustat & Gpu::kStatusDisplayOff) &&
        std::any_of(picture_.begin(), picture_.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; })) {
        imageSeen = true;
        out_ << machine.prefix << "first non-black display area (" << pictureWidth_ << "x" << pictureHeight_
             << ")\n";
    }
    if (due) {
        char name[40];
        // e.g. frame 120 gives "/frame_000120.png"; 40 bytes hold even a 20-digit counter.
        std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(machine.frameCounter));
        const std::string path = options_.dumpFrames + name;
        if (!writeRgbaPng(path, picture_, pictureWidth_, pictureHeight_)) {
            err_ << "[BOOT] cannot write " << path << "\n";
            ++failedPictures;
        }
    }
}

void HarnessReport::status(const HarnessFrame& machine) {
    // Printed every kStatusPeriod frames and on every call once machine.running is false.
    if (machine.frameCounter % kStatusPeriod != 0 && machine.running) return;
    const CpuContext& cpu = *machine.cpu;
    out_ << machine.prefix << "pc=" << formatHex32(cpu.pc) << " ra=" << formatHex32(cpu.getReg(31))
         << " sr=" << formatHex32(cpu.sr) << " istat=" << formatHex32(machine.irqStatus)
         << " imask=" << formatHex32(machine.irqMask) << " bios_calls=" << machine.biosCalls << " (+"
         << machine.biosCalls - biosCalls_ << ") polys=" << machine.gpu->primitiveCount << "\n";
    biosCalls_ = machine.biosCalls;
}

}  // namespace zevrik
