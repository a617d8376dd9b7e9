// The GP0 command log, which records a frame's packets for replay into
// another Gpu, and the widescreen narrowing of 2D primitives: decided from
// the shared widescreen state while recording, and read back from the
// markers in the log by a replaying Gpu that has no state of its own.
//
// Log records, one after another: a count n > 0 followed by n GP0 words (a
// packet, a growing upload, a single upload or polyline word, or a widescreen
// marker of three 00h words), or a count of 0 followed by the display start
// (y << 16 | x) of a new frame. A replay feeds the words of every record with
// n > 0 to Gpu::writeGp0.

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"

namespace zevrik {

namespace {

constexpr bool isUploadStart(uint32_t word) { return (word >> 24) >= 0xA0 && (word >> 24) <= 0xBF; }

constexpr uint32_t kMarkerTagByte = (Gpu::kMarkerTag >> 16) & 0xFF;
constexpr uint32_t kRatioTermBits = 12;
constexpr uint32_t kRatioTermMask = (1u << kRatioTermBits) - 1;

// Marker reader states: waiting for the tag, then the offset, then the ratio.
enum MarkerState : int32_t { kMarkerIdle = 0, kMarkerRatio = 1, kMarkerOffset = 2 };

}  // namespace

void Gpu::logPacket(const uint32_t* words, size_t count) {
    packetLogIndex = kNoLogIndex;
    if (!logHasRoom(count + 1)) return;
    packetLogIndex = commandLog->size();
    commandLog->push_back(static_cast<uint32_t>(count));
    commandLog->insert(commandLog->end(), words, words + count);
    if (isUploadStart(words[0])) uploadLogIndex = packetLogIndex;
}

void Gpu::logUploadWord(uint32_t word) {
    std::vector<uint32_t>& log = *commandLog;
    const uint64_t size = log.size();
    const uint64_t k = uploadLogIndex;
    // The upload's record grows while it is the last record of the log.
    if (k < size && k + 1 < size && k + log[k] + 1 == size && isUploadStart(log[k + 1])) {
        if (!logHasRoom(1)) return;
        log.push_back(word);
        ++log[k];
        return;
    }
    uploadLogIndex = kNoLogIndex;
    if (!logHasRoom(2)) return;
    log.push_back(1);
    log.push_back(word);
}

void Gpu::logDisplayStart(uint32_t x, uint32_t y) {
    std::vector<uint32_t>& log = *commandLog;
    const uint32_t state[6] = {
        0xE1000000 | texpage,
        0xE2000000 | textureWindow,
        0xE3000000 | static_cast<uint32_t>(drawY1) << 10 | static_cast<uint32_t>(drawX1),
        0xE4000000 | static_cast<uint32_t>(drawY2) << 10 | static_cast<uint32_t>(drawX2),
        0xE5000000 | (static_cast<uint32_t>(drawOffsetY) & 0x7FF) << 11 | (static_cast<uint32_t>(drawOffsetX) & 0x7FF),
        0xE6000000 | static_cast<uint32_t>(maskCheck) << 1 | maskSet,
    };
    if (!logHasRoom(2 + 2 * std::size(state))) return;
    log.push_back(0);
    log.push_back(y << 16 | x);
    // The drawing state restated, so a replay that starts at this frame
    // draws like the live Gpu. In the middle of an upload or a polyline the
    // words would be taken as pixels or vertices by a replay that runs
    // across the boundary, so they are left out there.
    if (uploadActive || polylineActive) return;
    for (uint32_t word : state) {
        log.push_back(1);
        log.push_back(word);
    }
}

void Gpu::trackWidescreenGroup(uint8_t command) {
    if (command >= 0x20 && command <= 0x7F) return;
    widescreen->groupActive = 0;
    if (command >= 0xE3 && command <= 0xE5) widescreen->seen3d = 0;
}

void Gpu::readMarker(uint32_t word) {
    switch (markerState) {
    case kMarkerIdle:
        if (((word >> 16) & 0xFF) == kMarkerTagByte) markerState = kMarkerOffset;
        break;
    case kMarkerOffset:
        markerOffset = static_cast<int16_t>(word & 0xFFFF);
        markerState = kMarkerRatio;
        break;
    default:
        markerState = kMarkerIdle;
        markerPending = 1;
        markerNum = std::max<int32_t>(static_cast<int32_t>(word & kRatioTermMask), 1);
        markerDen = std::max<int32_t>(static_cast<int32_t>((word >> kRatioTermBits) & kRatioTermMask), 1);
        break;
    }
}

int32_t Gpu::applyWidescreen(const uint32_t* vertexWords, int32_t* xs, int count, bool textured) {
    if (!widescreen) {
        // Replay: the marker recorded in front of this primitive says how.
        if (!markerPending) return kNoCentre;
        markerPending = 0;
        const int32_t centre = markerOffset + xs[0];
        ratioNum = markerNum;
        ratioDen = markerDen;
        for (int i = 0; i < count; ++i) xs[i] = WidescreenState::narrow(xs[i], centre, ratioNum, ratioDen);
        return centre;
    }

    WidescreenState& ws = *widescreen;
    if (!ws.active3d || static_cast<uint16_t>(ws.frameStamp - ws.last3dStamp) >= WidescreenState::kIdleFrames)
        return kNoCentre;
    const int32_t firstX = xs[0];
    const int32_t centre = ws.squeeze(vertexWords, xs, count, drawX1, drawX2, textured);
    if (centre == kNoCentre) return kNoCentre;
    ratioNum = ws.num;
    ratioDen = ws.den;

    // The marker goes in front of this packet's record.
    if (commandLog && packetLogIndex < commandLog->size() && logHasRoom(kMarkerWords + 1)) {
        const uint32_t marker[kMarkerWords + 1] = {
            kMarkerWords,
            kMarkerTag,
            static_cast<uint32_t>(centre - firstX) & 0xFFFF,
            (static_cast<uint32_t>(ws.den) & kRatioTermMask) << kRatioTermBits |
                (static_cast<uint32_t>(ws.num) & kRatioTermMask),
        };
        const auto at = commandLog->begin() + static_cast<std::ptrdiff_t>(packetLogIndex);
        commandLog->insert(at, std::begin(marker), std::end(marker));
        packetLogIndex += std::size(marker);
    }
    return centre;
}

}  // namespace zevrik
