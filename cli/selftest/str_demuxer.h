#pragma once
// Movie sectors held in memory to whole frames: each sector carries a chunk
// header (magic 0x0160, chunk count, frame number, payload length, size) and
// a part of one frame's MDEC stream. Chunks are appended in arrival order.

#include <cstdint>
#include <vector>

namespace zevrik {

struct StrFrame {
    uint32_t frameNumber = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> data;
    bool complete = false;
};

class StrDemuxer {
public:
    static constexpr uint16_t kChunkMagic = 0x0160;
    static constexpr uint64_t kRawSectorSize = 2352;
    static constexpr uint64_t kRawHeaderOffset = 24;  // sync, header, subheader
    static constexpr uint64_t kChunkHeaderSize = 24;
    static constexpr uint16_t kDefaultWidth = 320;
    static constexpr uint16_t kDefaultHeight = 240;
    // No frame is collected beyond this: a stream whose chunks never
    // complete a frame cannot make the buffer grow without end.
    static constexpr uint64_t kMaxFrameBytes = 4u << 20;

    // True exactly when this sector completed a frame, which is then in `frame`.
    bool feedSector(const uint8_t* sector, uint64_t size, StrFrame& frame);

    uint32_t currentFrame = 0xFFFFFFFF;
    uint16_t chunksReceived = 0;
    uint16_t chunksExpected = 0;
    int16_t width = kDefaultWidth;
    int16_t height = kDefaultHeight;
    std::vector<uint8_t> buffer;
    int32_t sectorsFed = 0;
    int32_t framesAssembled = 0;
    // The current frame passed kMaxFrameBytes (or can never complete): its
    // further chunks are dropped until another frame number arrives.
    bool discarding = false;
};

}  // namespace zevrik
