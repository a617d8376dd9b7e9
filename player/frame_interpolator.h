#pragma once
// In-between pictures for present rates above 60. The interpolator keeps the
// GP0 packets of the two most recent complete frames (taken from the GPU's
// command log), pairs each primitive of the newest frame with one of the
// previous frame, and for a picture at fraction t between the two replays the
// newest frame through a private Gpu with every paired primitive's vertices
// moved t of the way from their previous to their newest position. Shown
// pictures are therefore one game frame late.
//
// Log records (see core/hw/gpu_log.cpp): a count n > 0 followed by n GP0
// words, or a count of 0 followed by a new display start (y << 16 | x), which
// ends a frame. Every walk over records stops at a record that would run past
// the end of its vector, so a damaged capture is cut short, never overread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hw/gpu.h"

namespace zevrik {

// One complete frame: its packets (records without markers), the VRAM after
// it and the display it was shown with.
struct InterpFrame {
    std::vector<uint32_t> packets;
    std::vector<uint16_t> vram;
    uint16_t displayX = 0;
    uint16_t displayY = 0;
    uint16_t displayWidth = 320;
    uint16_t displayHeight = 240;
    uint32_t displayFlags = 0;  // 24-bit colour in bits 0-7, video mode 8-15, interlace 16-23
    uint64_t frame = 0;         // frame counter given at capture
};

// Where the packet table places a primitive's vertices; vertices 0 means the
// command is not a primitive.
struct Gp0Layout {
    uint32_t vertices = 0;
    uint32_t position[4] = {0, 0, 0, 0};  // word of each vertex's position, from the packet's first word
    uint32_t words = 0;
};

struct MatchResult {
    std::vector<int32_t> matches;  // per newest record: word index of the paired previous record, or -1
    uint32_t primitiveCount = 0;
    uint32_t matchedCount = 0;
};

// The picture select chose or built: the VRAM to show and its display.
struct InterpPicture {
    const std::vector<uint16_t>* vram = nullptr;
    uint16_t displayX = 0;
    uint16_t displayY = 0;
    uint16_t displayWidth = 320;
    uint16_t displayHeight = 240;
    uint32_t displayFlags = 0;
    bool rgb24() const { return (displayFlags & 0xFF) != 0; }
};

Gp0Layout gp0Layout(uint8_t command);
// Key of a primitive that ignores its positions: command and colour, or the
// texture coordinates of a textured primitive, or a rectangle's words after
// its position.
uint64_t primitiveKey(const uint32_t* words, size_t count);
MatchResult matchPrimitives(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& newest);
// `out` = newest with every matched primitive's vertices moved to t of the way
// from previous; a primitive with a vertex moving more than maxDistance pixels
// in x or y keeps its newest position.
void lerpPrimitives(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& newest,
                    const std::vector<int32_t>& matches, double t, int32_t maxDistance,
                    std::vector<uint32_t>& out);

class FrameInterpolator {
public:
    static constexpr int32_t kMaxDistance = 48;       // pixels a vertex may move and still be interpolated
    static constexpr uint32_t kMaxCandidates = 256;   // previous primitives of one key searched for the nearest
    static constexpr uint64_t kMaxFrameAge = 8;       // a newer capture than this many frames ago is shown
    // Records collected without a frame end are bounded like the Gpu's log;
    // a frame that overflows it is dropped (captured with no packets).
    static constexpr size_t kMaxCurrentWords = Gpu::kMaxLogWords;

    FrameInterpolator();

    // Takes the log's records (and empties it); true when at least one
    // display-start marker completed a frame.
    bool captureFrame(std::vector<uint32_t>& log, const Gpu& gpu, uint64_t frame);
    // Position of `time` (in frames) between the previous and newest frame:
    // 0 at the previous one, 1 at the newest one.
    double fraction(double time) const;
    // The picture at t: the newest frame at t >= 1, the previous one at t <= 0
    // or when the pair cannot be interpolated, otherwise an in-between frame
    // replayed through the private Gpu (whose draw listener, when one is set,
    // sees the replay: the GPU renderer draws its interpolation target so).
    InterpPicture select(double t);
    // Drops every captured frame: after a state load the next in-between
    // picture waits for two new captures.
    void reset();
    // Two frames are held and the newest is recent enough to be shown.
    bool ready(uint64_t frame) const {
        return framesCaptured >= 2 && frame >= newest.frame && frame - newest.frame <= kMaxFrameAge;
    }

    InterpFrame previous;
    InterpFrame newest;
    std::vector<uint32_t> current;
    std::vector<uint32_t> replayPackets;
    uint32_t framesCaptured = 0;
    std::vector<int32_t> matches;
    uint32_t primitiveCount = 0;
    uint32_t matchedCount = 0;
    bool pairable = false;
    Gpu replayGpu;

private:
    bool currentOverflowed_ = false;
    void endFrame(uint32_t start, const Gpu& gpu, uint64_t frame);
    bool decidePairable() const;
};

}  // namespace zevrik
