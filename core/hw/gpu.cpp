// GPU register interface: GP0 word intake into packets, the GP0 and GP1
// command tables, GPUSTAT, reset and the "GPU " save-state chunk.

#include "core/hw/gpu.h"

#include <algorithm>

#include "core/hw/gpu_draw_listener.h"
#include "core/hw/gpu_texture_hook.h"

namespace zevrik {

namespace {

int32_t signExtend11(uint32_t value) { return static_cast<int32_t>((value & 0x7FF) ^ 0x400) - 0x400; }

// Display sizes of GP1(08h): four widths by bits 0..1, 368 by bit 6; 240
// lines, or 480 interlaced.
constexpr uint16_t kDisplayWidths[4] = {256, 320, 512, 640};
constexpr uint16_t kDisplayWidthWide = 368;
constexpr uint16_t kDisplayHeight = 240;

}  // namespace

Gpu::Gpu() {
    vram.assign(kVramPixels, 0);
    fifo.reserve(kMaxPacketWords);
    resetState();
}

void Gpu::reset() {
    ++vramVersion;
    std::fill(vram.begin(), vram.end(), uint16_t{0});
    std::fill(scaledVram.begin(), scaledVram.end(), uint16_t{0});
    if (textureHook) textureHook->reset();
    resetState();
}

void Gpu::resetState() {
    displayX = displayY = 0;
    displayWidth = 320;
    displayHeight = 240;
    display24Bit = displayPal = displayInterlace = 0;
    drawX1 = drawY1 = 0;
    drawX2 = 319;
    drawY2 = 239;
    drawOffsetX = drawOffsetY = 0;
    displayDisabled = 0;
    dmaDirection = 0;
    fifo.clear();
    fifoRemaining = 0;
    uploadActive = 0;
    texpage = 0;
    textureWindow = 0;
    maskSet = maskCheck = 0;
    polylineActive = 0;
    downloadWords = 0;
    gpureadLatch = 0;
    // Bit 23 reads as "display off" after a reset while the picture itself is
    // still shown until the guest says otherwise; the front end relies on the
    // flag, programs that poll GPUSTAT see the console's reset value.
    gpustat = kResetStatus;
}

void Gpu::setTextureHook(GpuTextureHook* hook) {
    textureHook = hook;
    if (textureHook) textureHook->reset();
}

uint32_t Gpu::packetLength(uint8_t command) {
    switch (command >> 5) {
    case 1: {  // 20h..3Fh polygon
        const uint32_t n = (command & 0x08) ? 4 : 3;
        const bool gouraud = command & 0x10;
        if (command & 0x04) return n * 2 + (gouraud ? n : 1);
        return n + (gouraud ? n : 1);
    }
    case 2:  // 40h..5Fh line
        return (command & 0x10) ? 4 : 3;
    case 3:  // 60h..7Fh rectangle
        return 2 + ((command & 0x18) == 0 ? 1 : 0) + ((command & 0x04) ? 1 : 0);
    case 4:  // 80h..9Fh VRAM copy
        return 4;
    case 5:  // A0h..BFh upload
    case 6:  // C0h..DFh download
        return 3;
    default:
        return command == 0x02 ? 3 : 1;
    }
}

void Gpu::writeGp0(uint32_t word) {
    ++vramVersion;
    if (uploadActive) {
        uploadWord(word);
        return;
    }
    if (polylineActive) {
        if (commandLog && logHasRoom(2)) {
            commandLog->push_back(1);
            commandLog->push_back(word);
        }
        polylineWord(word);
        return;
    }
    if (fifoRemaining != 0) {
        fifo.push_back(word);
        if (--fifoRemaining == 0) executeGp0();
        return;
    }
    fifo.clear();
    fifo.push_back(word);
    fifoRemaining = packetLength(static_cast<uint8_t>(word >> 24)) - 1;
    if (fifoRemaining == 0) executeGp0();
}

void Gpu::rebuildStatus() {
    gpustat &= ~0x9FFFu;
    gpustat |= texpage & 0x7FF;
    gpustat |= static_cast<uint32_t>(maskSet & 1) << 11;
    gpustat |= static_cast<uint32_t>(maskCheck & 1) << 12;
    gpustat |= ((texpage >> 11) & 1) << 15;
}

void Gpu::executeGp0() {
    if (fifo.empty()) return;
    const uint32_t word = fifo[0];
    const auto c = static_cast<uint8_t>(word >> 24);
    // A packet runs only with all its words; a state loaded from a file may
    // hold any FIFO, and every decoder below reads its full length.
    if (fifo.size() < packetLength(c)) return;

    // Downloads are left out of the log: a replay has nobody to read them.
    // With a widescreen state the 00h no-ops are left out too, so that a
    // guest's 00h words cannot pose as a marker to the replay.
    packetLogIndex = kNoLogIndex;
    if (commandLog && !(c >= 0xC0 && c <= 0xDF) && !(c == 0x00 && widescreen)) logPacket(fifo.data(), fifo.size());
    if (listener) listener->onPacket(*this, fifo.data(), fifo.size());
    if (widescreen)
        trackWidescreenGroup(c);
    else if (c == 0x00)
        readMarker(word);

    switch (c >> 5) {
    case 1:
        ++primitiveCount;
        executePolygon(c);
        return;
    case 2:
        executeLine(c);
        return;
    case 3:
        executeRect(c);
        return;
    case 4:
        copyVram(fifo[1] & 0x3FF, (fifo[1] >> 16) & 0x1FF, fifo[2] & 0x3FF, (fifo[2] >> 16) & 0x1FF,
                 transferWidth(fifo[3]), transferHeight(fifo[3]));
        return;
    case 5:
        startUpload();
        return;
    case 6:
        startDownload();
        return;
    default:
        break;
    }

    switch (c) {
    case 0x02: {
        const uint16_t colour = static_cast<uint16_t>(((word >> 3) & 0x1F) | ((word >> 11) & 0x1F) << 5 |
                                                      ((word >> 19) & 0x1F) << 10);
        const uint32_t width = ((fifo[2] & 0x3FF) + 15) & 0xFFF0;
        fillVram(fifo[1] & 0x3FF, (fifo[1] >> 16) & 0x1FF, width, (fifo[2] >> 16) & 0x1FF, colour);
        break;
    }
    case 0x1F:
        gpustat |= kStatusIrq;
        break;
    case 0xE1:
        texpage = word & 0x3FFF;
        rebuildStatus();
        break;
    case 0xE2:
        textureWindow = word & 0xFFFFF;
        break;
    case 0xE3:
        drawX1 = static_cast<int32_t>(word & 0x3FF);
        drawY1 = static_cast<int32_t>((word >> 10) & 0x1FF);
        break;
    case 0xE4:
        drawX2 = static_cast<int32_t>(word & 0x3FF);
        drawY2 = static_cast<int32_t>((word >> 10) & 0x1FF);
        break;
    case 0xE5:
        drawOffsetX = signExtend11(word);
        drawOffsetY = signExtend11(word >> 11);
        break;
    case 0xE6:
        maskSet = word & 1;
        maskCheck = (word >> 1) & 1;
        rebuildStatus();
        break;
    default:
        break;
    }
}

void Gpu::writeGp1(uint32_t word) { executeGp1(word); }

void Gpu::executeGp1(uint32_t word) {
    switch (word >> 24) {
    case 0x00:
        resetState();
        break;
    case 0x01:
        // An unfinished upload is dropped without its end-of-upload steps.
        fifo.clear();
        fifoRemaining = 0;
        uploadActive = 0;
        polylineActive = 0;
        break;
    case 0x02:
        gpustat &= ~kStatusIrq;
        break;
    case 0x03:
        displayDisabled = word & 1;
        gpustat = (gpustat & ~kStatusDisplayOff) | ((word & 1) << 23);
        break;
    case 0x04:
        dmaDirection = word & 3;
        gpustat = (gpustat & ~(3u << kStatusDmaShift)) | ((word & 3) << kStatusDmaShift);
        break;
    case 0x05:
        if (commandLog && ((word & 0x3FF) != displayX || ((word >> 10) & 0x1FF) != displayY))
            logDisplayStart(word & 0x3FF, (word >> 10) & 0x1FF);
        displayX = static_cast<uint16_t>(word & 0x3FF);
        displayY = static_cast<uint16_t>((word >> 10) & 0x1FF);
        break;
    case 0x08: {
        displayWidth = (word & 0x40) ? kDisplayWidthWide : kDisplayWidths[word & 3];
        displayHeight = (word & 0x04) ? 2 * kDisplayHeight : kDisplayHeight;
        displayPal = (word >> 3) & 1;
        display24Bit = (word >> 4) & 1;
        displayInterlace = (word >> 5) & 1;
        break;
    }
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        switch (word & 0xF) {
        case 2:
            gpureadLatch = textureWindow;
            break;
        case 3:
            gpureadLatch = static_cast<uint32_t>(drawY1) << 10 | static_cast<uint32_t>(drawX1);
            break;
        case 4:
            gpureadLatch = static_cast<uint32_t>(drawY2) << 10 | static_cast<uint32_t>(drawX2);
            break;
        case 5:
            gpureadLatch = ((static_cast<uint32_t>(drawOffsetY) << 11) & 0x3FFFFF) |
                           (static_cast<uint32_t>(drawOffsetX) & 0x7FF);
            break;
        case 7:
            gpureadLatch = 2;  // GPU version
            break;
        case 8:
            gpureadLatch = 0;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

uint32_t Gpu::readGpustat() const {
    return gpustat | kStatusReady | (downloadWords != 0 ? kStatusReadySend : 0);
}

void Gpu::serialize(StateIO& io) {
    ++vramVersion;
    io.chunkTag("GPU ");
    io.value(texpage);
    io.value(textureWindow);
    io.value(maskSet);
    io.value(maskCheck);
    io.value(primitiveCount);
    io.value(polylineActive);
    io.value(polylineShaded);
    io.value(polylineSemi);
    io.value(polylineLast);
    io.value(polylineColour);
    io.value(polylineWantVertex);
    io.value(downloadX);
    io.value(downloadY);
    io.value(downloadW);
    io.value(downloadH);
    io.value(downloadCol);
    io.value(downloadRow);
    io.value(downloadWords);
    io.value(gpureadLatch);
    uint8_t reserved = 0;
    io.value(displayX);
    io.value(displayY);
    io.value(displayWidth);
    io.value(displayHeight);
    io.value(display24Bit);
    io.value(displayPal);
    io.value(displayInterlace);
    io.value(reserved);
    io.value(drawX1);
    io.value(drawY1);
    io.value(drawX2);
    io.value(drawY2);
    io.value(drawOffsetX);
    io.value(drawOffsetY);
    io.value(gpustat);
    io.value(displayDisabled);
    io.value(dmaDirection);
    io.u32Vector(fifo);
    io.value(fifoRemaining);
    io.value(uploadActive);
    io.value(uploadX);
    io.value(uploadY);
    io.value(uploadW);
    io.value(uploadH);
    io.value(uploadCol);
    io.value(uploadRow);
    io.value(uploadWords);
    io.u16Vector(vram);
    if (!io.loading) return;

    if (vram.size() != kVramPixels) {
        io.ok = false;
        vram.resize(kVramPixels);
    }
    if (!sanitizeLoaded()) io.ok = false;
    mirrorToScaled(0, 0, kVramWidth, kVramHeight);
}

bool Gpu::sanitizeLoaded() {
    bool sound = true;

    // The packet being collected must agree with its command's length, so no
    // decoder reads past the FIFO and no packet swallows words without end.
    if (fifo.empty()) {
        if (fifoRemaining != 0) sound = false;
    } else if (fifo.size() > kMaxPacketWords ||
               fifo.size() + fifoRemaining != packetLength(static_cast<uint8_t>(fifo[0] >> 24))) {
        sound = false;
    }
    if (!sound) {
        fifo.clear();
        fifoRemaining = 0;
    }

    // Transfers: the cursor inside its rectangle and the word count no larger
    // than the rectangle holds.
    if (uploadActive) {
        const auto total = static_cast<int64_t>(uploadW) * uploadH;
        if (uploadW == 0 || uploadW > kVramWidth || uploadH == 0 || uploadH > kVramHeight || uploadWords <= 0 ||
            uploadWords > (total + 1) / 2 || uploadCol >= uploadW || uploadRow >= uploadH) {
            sound = false;
            uploadActive = 0;
            uploadWords = 0;
        }
    }

    // Display sizes as GP1(08h) sets them: every picture of the display area
    // is sized from them.
    const bool widthKnown = std::find(std::begin(kDisplayWidths), std::end(kDisplayWidths), displayWidth) !=
                                std::end(kDisplayWidths) ||
                            displayWidth == kDisplayWidthWide;
    if (!widthKnown || (displayHeight != kDisplayHeight && displayHeight != 2 * kDisplayHeight)) {
        sound = false;
        displayWidth = kDisplayWidths[1];
        displayHeight = kDisplayHeight;
    }

    // A polyline goes on from its last vertex, whose colour is a byte per
    // component like every vertex colour the packets give.
    const GpuVertex& last = polylineLast;
    if (last.r < 0 || last.r > 255 || last.g < 0 || last.g > 255 || last.b < 0 || last.b > 255) {
        sound = false;
        polylineActive = 0;
        polylineLast = GpuVertex{};
    }
    if (downloadWords != 0) {
        // The rectangle is checked before its size is taken: a loaded one may
        // be as large as its fields allow.
        if (downloadW == 0 || downloadW > kVramWidth || downloadH == 0 || downloadH > kVramHeight ||
            downloadWords < 0 || downloadWords > (static_cast<int64_t>(downloadW) * downloadH + 1) / 2 ||
            downloadCol >= downloadW || downloadRow >= downloadH) {
            sound = false;
            downloadWords = 0;
        }
    }

    // Drawing area and offset as GP0(E3h..E5h) can set them: the scaled
    // target is addressed without wrapping inside the drawing area.
    const int32_t area[4] = {drawX1 & 0x3FF, drawY1 & 0x1FF, drawX2 & 0x3FF, drawY2 & 0x1FF};
    const int32_t offset[2] = {signExtend11(static_cast<uint32_t>(drawOffsetX)),
                               signExtend11(static_cast<uint32_t>(drawOffsetY))};
    if (area[0] != drawX1 || area[1] != drawY1 || area[2] != drawX2 || area[3] != drawY2 ||
        offset[0] != drawOffsetX || offset[1] != drawOffsetY) {
        sound = false;
        drawX1 = area[0];
        drawY1 = area[1];
        drawX2 = area[2];
        drawY2 = area[3];
        drawOffsetX = offset[0];
        drawOffsetY = offset[1];
    }
    return sound;
}

}  // namespace zevrik
