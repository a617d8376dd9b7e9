#pragma once
// One memory card: a 128 KiB image of 1024 frames of 128 bytes kept in a file
// on the host, and the card's side of the SIO0 serial protocol (read, write
// and identify commands, one byte exchanged per call).
//
// The SIO0 port sets `step` to 0 when it routes the first byte 0x81 of a new
// selection to the card and then passes every byte to `transfer`. The kernel's
// card file functions read frames straight from `image` and store them with
// `writeFrame`. Dirty cards are written back with `writeCardFile`.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zevrik {

struct StateIO;

class MemoryCard {
public:
    static constexpr size_t kFrameSize = 128;
    static constexpr uint32_t kFrameCount = 1024;
    static constexpr size_t kImageSize = kFrameSize * kFrameCount;  // 131072
    // The card's files take whole blocks of 64 frames. Block 0 holds the
    // header and the directory: frame n (1 to 15) describes block n.
    static constexpr uint32_t kFramesPerBlock = 64;
    static constexpr uint32_t kBlockSize = kFramesPerBlock * static_cast<uint32_t>(kFrameSize);  // 8192
    static constexpr uint32_t kFileBlocks = 15;
    // Byte 127 of a system frame is the XOR of bytes 0 to 126.
    static constexpr size_t kChecksumByte = kFrameSize - 1;

    // A directory frame: state byte, file size in bytes (first block only),
    // little-endian number of the next block minus 1, and the file name.
    static constexpr size_t kDirState = 0;
    static constexpr size_t kDirFileSize = 4;
    static constexpr size_t kDirNextBlock = 8;
    static constexpr size_t kDirName = 10;
    static constexpr size_t kDirNameLength = 20;
    // Directory frame states; every state whose high nibble is 0xA is free.
    static constexpr uint8_t kStateFirst = 0x51;
    static constexpr uint8_t kStateMiddle = 0x52;
    static constexpr uint8_t kStateLast = 0x53;
    static constexpr uint8_t kStateFree = 0xA0;
    static constexpr uint8_t kStateFreeMask = 0xF0;
    static constexpr uint16_t kNoNextBlock = 0xFFFF;
    // `step` value of a card that ignores every byte until the next selection.
    static constexpr uint32_t kStepIgnoring = 0xFFFF;
    // FLAG bit 3: no frame has been written since power-on.
    static constexpr uint8_t kFlagNoWriteYet = 0x08;

    static constexpr uint8_t kCommandRead = 'R';
    static constexpr uint8_t kCommandWrite = 'W';
    static constexpr uint8_t kCommandStatus = 'S';

    // A blank formatted card, bound to no file (and so never written back).
    MemoryCard();

    // Binds the card to `filePath`: loads it, or creates it as a blank card
    // when no file is there. On failure the card is left exactly as it was
    // (still unbound when it never was bound) and `error` gets a short text.
    bool open(const std::string& filePath, std::string* error);

    // Writes the image to `path` through a temporary file beside the file it
    // leads to ("<file>.tmp", see replaceFile) and a rename when it is
    // dirty. A failure leaves `dirty` set for the next attempt and is kept in
    // `writeError`; it is logged when it is new (the first one, or one for
    // another reason), and the write that succeeds after it is logged too, so
    // a card retried at every frame end logs a lasting failure once.
    bool writeCardFile();

    // Makes `image` a blank formatted card and marks it dirty.
    void formatBlankCard();

    // One byte of the serial protocol. Returns true when the card
    // acknowledges, which lets the port go on with the next byte.
    bool transfer(uint8_t received, uint8_t& response);

    // Stores one frame (number masked to 0..1023) for the kernel's card file
    // functions. Returns non-zero when the frame changed.
    int writeFrame(uint32_t frame, std::span<const uint8_t, kFrameSize> data);
    // Copies one frame (number masked to 0..1023) to `out`; `out` is left as
    // it is when the image is too short to hold the frame.
    void readFrame(uint32_t frame, std::span<uint8_t, kFrameSize> out) const;
    // The frame at `frame` (not masked), or nullptr past the image.
    const uint8_t* frameData(uint32_t frame) const;

    // Sets the checksum byte of a system frame.
    static void sealFrame(std::span<uint8_t, kFrameSize> frame);

    // The protocol fields for save states; the image is not part of them.
    // A loaded set of fields that no protocol run can produce is refused
    // (`io.ok` cleared) and leaves the card untouched.
    void serialize(StateIO& io);

    std::vector<uint8_t> image;
    std::string path;  // empty: no file
    uint8_t dirty = 0;
    uint8_t flag = kFlagNoWriteYet;
    uint32_t step = 0;
    uint8_t command = 0;
    uint8_t lastByte = 0;
    uint8_t checksum = 0;
    uint16_t sector = 0;
    std::array<uint8_t, kFrameSize> frameBuffer{};
    // Why the last write-back failed ("<file>.tmp: <reason>" when the
    // temporary file failed, else the reason); empty once one succeeded.
    std::string writeError;

private:
    bool transferRead(uint32_t n, uint8_t received, uint8_t previous, uint8_t& response);
    bool transferWrite(uint32_t n, uint8_t received, uint8_t previous, uint8_t& response);
    static bool transferStatus(uint32_t n, uint8_t& response);
    bool sectorInRange() const { return sector < kFrameCount; }
    static std::vector<uint8_t> blankImage();
};

}  // namespace zevrik
