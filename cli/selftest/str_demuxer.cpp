/*
 * Assembles whole movie frames from sectors fed one at a time. Each call checks the chunk header
 * and starts a new frame whenever the frame number changes. It then appends the chunk's payload to
 * the demuxer's buffer and moves that buffer into the caller's frame once the count of chunks
 * received reaches the count declared. The demuxer's fields hold this state between calls, so the
 * sectors of one frame must arrive together: alternating between two frame numbers restarts the
 * frame at each switch.
 */
#include "cli/selftest/str_demuxer.h"

#include <algorithm>
#include <string>

#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr uint64_t kMagicField = 4;
constexpr uint64_t kChunkCountField = 10;
constexpr uint64_t kFrameNumberField = 12;
constexpr uint64_t kPayloadLengthField = 16;
constexpr uint64_t kWidthField = 20;
constexpr uint64_t kHeightField = 22;

}  // namespace

bool StrDemuxer::feedSector(const uint8_t* sector, uint64_t size, StrFrame& frame) {
    ++sectorsFed;
    if (sector == nullptr || size < kChunkHeaderSize) return false;
    // A 2352-byte raw sector has its chunk header after 24 bytes of sync, header and subheader; a
    // sector of any other size is taken to start at the chunk header.
    const uint64_t h = size == kRawSectorSize ? kRawHeaderOffset : 0;
    const uint8_t* chunk = sector + h;
    if (readLe16(chunk + kMagicField) != kChunkMagic) return false;

    const uint32_t number = readLe32(chunk + kFrameNumberField);
    // Only the first sector of a new frame number sets the chunk count and size; later chunks of
    // that frame supply just their payload. A width or height of 0 falls back to 320x240.
    if (number != currentFrame) {
        currentFrame = number;
        chunksReceived = 0;
        chunksExpected = readLe16(chunk + kChunkCountField);
        const uint16_t w = readLe16(chunk + kWidthField);
        const uint16_t hgt = readLe16(chunk + kHeightField);
        width = static_cast<int16_t>(w == 0 ? kDefaultWidth : w);
        height = static_cast<int16_t>(hgt == 0 ? kDefaultHeight : hgt);
        buffer.clear();
        // A chunk count of 0 can never complete a frame: nothing is kept.
        discarding = chunksExpected == 0;
    }
    if (discarding) return false;

    const uint64_t room = size - h - kChunkHeaderSize;
    // Example: a 2048-byte sector leaves room for 2024 bytes, so a declared length of 3000 takes
    // 2024.
    const uint64_t take = std::min<uint64_t>(room, readLe32(chunk + kPayloadLengthField));
    if (buffer.size() + take > kMaxFrameBytes) {
        buffer.clear();
        buffer.shrink_to_fit();
        chunksReceived = 0;
        discarding = true;
        return false;
    }
    buffer.insert(buffer.end(), chunk + kChunkHeaderSize, chunk + kChunkHeaderSize + take);

    ++chunksReceived;
    // Completion counts chunks of the current frame number and does not read which chunk each one
    // is.
    if (chunksReceived < chunksExpected) return false;

    frame.frameNumber = currentFrame;
    frame.width = static_cast<uint16_t>(width);
    frame.height = static_cast<uint16_t>(height);
    frame.data = std::move(buffer);
    buffer.clear();
    frame.complete = true;
    ++framesAssembled;
    // After a frame completes, further sectors with the same number start a new collection in the
    // emptied buffer.
    chunksReceived = 0;
    Logger::instance().log(Logger::kDebug, "STR",
                           "Assembled complete STR frame #" + std::to_string(currentFrame) + " (" +
                               std::to_string(frame.data.size()) + " bytes, " + std::to_string(chunksExpected) +
                               " chunks)");
    return true;
}

}  // namespace zevrik
