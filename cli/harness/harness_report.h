#pragma once
// What the harness reports about each frame: scene changes, display modes,
// GTE screen settings, the first sound, polygon and picture, frame pictures
// and a status line every 60 frames. It reads the machine without touching
// it, so a harness run takes the same course as a run without the harness.

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "cli/harness/boot_options.h"
#include "cli/harness/boot_watch.h"
#include "cli/harness/harness_output.h"

namespace zevrik {

class CpuContext;
class Gpu;

// The machine at the end of one frame, as the report reads it.
struct HarnessFrame {
    std::string prefix;  // bootLogPrefix of the machine's time
    uint64_t frameCounter = 0;
    bool running = true;
    const CpuContext* cpu = nullptr;
    const Gpu* gpu = nullptr;
    const std::vector<uint8_t>* ram = nullptr;
    uint32_t irqStatus = 0;
    uint32_t irqMask = 0;
    uint64_t biosCalls = 0;
};

class HarnessReport {
public:
    static constexpr uint32_t kNoSceneWord = 0xDEADBEEF;
    static constexpr uint32_t kStatusPeriod = 60;

    HarnessReport(const BootOptions& options, const GuestAddressTable& addresses, std::ostream& out,
                  std::ostream& err);

    // After a state load only later scene changes are reported.
    void takeSceneWords(const std::vector<uint8_t>& ram);
    // One frame's report; `samples` are the SPU samples of the frame.
    void frame(const HarnessFrame& machine, const std::vector<int16_t>& samples);

    bool audioSeen = false;
    bool polygonSeen = false;
    bool imageSeen = false;
    // Every sample of the run, kept when a WAV file is asked for (at most
    // as many as a WAV file holds).
    std::vector<int16_t> audio;
    bool audioCut = false;
    // Frame pictures that could not be written.
    uint32_t failedPictures = 0;

private:
    void sceneWords(const HarnessFrame& machine);
    void display(const HarnessFrame& machine, uint32_t gpustat);
    void gte(const HarnessFrame& machine);
    void picture(const HarnessFrame& machine, uint32_t gpustat);
    void status(const HarnessFrame& machine);

    const BootOptions& options_;
    GuestAddressTable addresses_;
    std::ostream& out_;
    std::ostream& err_;
    uint32_t sceneMode_ = kNoSceneWord;
    uint32_t sceneRequest_ = kNoSceneWord;
    // The previous display mode; an off bit of 2 means none yet.
    uint32_t displayOff_ = 2;
    uint32_t displayWidth_ = 320;
    uint32_t displayHeight_ = 240;
    bool display24_ = false;
    bool displayPal_ = false;
    bool displayInterlaced_ = false;
    std::set<uint32_t> displayStarts_;
    int32_t gteH_ = -1;
    int32_t gteOfx_ = -1;
    int32_t gteOfy_ = -1;
    uint64_t biosCalls_ = 0;
    RgbaPixels picture_;
    uint32_t pictureWidth_ = 0;
    uint32_t pictureHeight_ = 0;
};

}  // namespace zevrik
