// Memory card image: blank format, the card file on the host, frame stores.

#include "core/hw/memory_card.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/util/file_read.h"
#include "core/util/logger.h"
#include "core/util/replace_file.h"
#include "core/util/utf8_path.h"  // paths arrive as UTF-8 text from the front ends

namespace zevrik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "MEMCARD";

// Frames of a blank card.
constexpr uint32_t kHeaderFrame = 0;
constexpr uint32_t kFirstDirectoryFrame = 1;
constexpr uint32_t kLastDirectoryFrame = 15;
constexpr uint32_t kFirstBrokenListFrame = 16;
constexpr uint32_t kLastBrokenListFrame = 35;
constexpr uint32_t kFirstUnusedFrame = 36;
constexpr uint32_t kLastUnusedFrame = 62;
constexpr uint32_t kHeaderCopyFrame = 63;

using Frame = std::span<uint8_t, MemoryCard::kFrameSize>;

Frame frameOf(std::vector<uint8_t>& image, uint32_t n) {
    return Frame(image.data() + size_t{n} * MemoryCard::kFrameSize, MemoryCard::kFrameSize);
}

void setNoNextBlock(Frame frame) {
    frame[MemoryCard::kDirNextBlock] = static_cast<uint8_t>(MemoryCard::kNoNextBlock);
    frame[MemoryCard::kDirNextBlock + 1] = static_cast<uint8_t>(MemoryCard::kNoNextBlock >> 8);
}

}  // namespace

MemoryCard::MemoryCard() { formatBlankCard(); }

std::vector<uint8_t> MemoryCard::blankImage() {
    std::vector<uint8_t> image(kImageSize, 0);

    Frame header = frameOf(image, kHeaderFrame);
    header[0] = 'M';
    header[1] = 'C';
    sealFrame(header);

    for (uint32_t n = kFirstDirectoryFrame; n <= kLastDirectoryFrame; ++n) {
        Frame entry = frameOf(image, n);
        entry[kDirState] = kStateFree;
        setNoNextBlock(entry);
        sealFrame(entry);
    }
    for (uint32_t n = kFirstBrokenListFrame; n <= kLastBrokenListFrame; ++n) {
        Frame entry = frameOf(image, n);
        std::fill_n(entry.begin(), 4, uint8_t{0xFF});  // no broken frame
        setNoNextBlock(entry);
        sealFrame(entry);
    }
    for (uint32_t n = kFirstUnusedFrame; n <= kLastUnusedFrame; ++n) {
        std::ranges::fill(frameOf(image, n), uint8_t{0xFF});
    }
    std::ranges::copy(header, frameOf(image, kHeaderCopyFrame).begin());
    return image;
}

void MemoryCard::sealFrame(std::span<uint8_t, kFrameSize> frame) {
    uint8_t sum = 0;
    for (size_t i = 0; i < kChecksumByte; ++i) sum ^= frame[i];
    frame[kChecksumByte] = sum;
}

void MemoryCard::formatBlankCard() {
    image = blankImage();
    dirty = 1;
}

int MemoryCard::writeFrame(uint32_t frame, std::span<const uint8_t, kFrameSize> data) {
    flag &= static_cast<uint8_t>(~kFlagNoWriteYet);
    Frame target = frameOf(image, frame & (kFrameCount - 1));
    if (std::ranges::equal(data, target)) return 0;
    std::ranges::copy(data, target.begin());
    dirty = 1;
    return 1;
}

void MemoryCard::readFrame(uint32_t frame, std::span<uint8_t, kFrameSize> out) const {
    if (const uint8_t* data = frameData(frame & (kFrameCount - 1))) std::copy_n(data, kFrameSize, out.begin());
}

const uint8_t* MemoryCard::frameData(uint32_t frame) const {
    const size_t at = size_t{frame} * kFrameSize;
    return image.size() >= at + kFrameSize ? image.data() + at : nullptr;
}

bool MemoryCard::open(const std::string& filePath, std::string* error) {
    // Nothing of the card changes until the file is known to be good, so a
    // caller that goes on with a card whose open failed can never write a
    // blank image over the user's file.
    const auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    const auto bind = [this, &filePath](std::vector<uint8_t>&& bytes, uint8_t isDirty) {
        image = std::move(bytes);
        path = filePath;
        dirty = isDirty;
        flag = kFlagNoWriteYet;
        step = 0;
        writeError.clear();
    };

    const fs::path file = pathFromUtf8(filePath);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);

    if (status.type() == fs::file_type::not_found) {
        // The leftover of an interrupted write is never used or touched
        // automatically; the user decides what it is. It lies where writes
        // make it: beside the file a link leads to.
        const std::string leftover = temporaryFileFor(filePath);
        std::error_code tmpEc;
        if (fs::status(pathFromUtf8(leftover), tmpEc).type() != fs::file_type::not_found) {
            return fail(filePath + " is missing but " + leftover +
                        " exists (interrupted write?): rename it to use it");
        }
        std::vector<uint8_t> blank = blankImage();
        const ReplaceResult created = replaceFile(filePath, blank.data(), blank.size());
        if (!created.ok()) {
            // A blank card written in part is no leftover worth keeping: it
            // would block the next open.
            removeTemporaryFile(created);
            return fail("cannot create " + filePath + ": " + created.detail());
        }
        bind(std::move(blank), 0);
        logInfo(kChannel, "created and formatted " + filePath);
        return true;
    }

    // Something is there: it is loaded or left alone, never replaced.
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    std::string reason;
    const FileReadStatus read = readRegularFile(file, kImageSize, bytes, &size, &reason);
    if (read != FileReadStatus::Read && read != FileReadStatus::TooLarge) {
        return fail("cannot read " + filePath + ": " + reason);
    }
    const uint64_t length = read == FileReadStatus::Read ? bytes.size() : size;
    if (length != kImageSize) {
        return fail(filePath + ": " + std::to_string(length) + " bytes, a raw card image has " +
                    std::to_string(kImageSize));
    }

    bind(std::move(bytes), 0);
    logInfo(kChannel, "loaded " + filePath);
    return true;
}

bool MemoryCard::writeCardFile() {
    if (!dirty || path.empty()) return true;
    const ReplaceResult written = replaceFile(path, image.data(), image.size());
    if (!written.ok()) {
        std::string error = written.detail();
        if (error != writeError) logError(kChannel, written.message());
        writeError = std::move(error);
        return false;
    }
    dirty = 0;
    if (!writeError.empty()) {
        logInfo(kChannel, "wrote " + path + " after failed writes");
        writeError.clear();
    }
    return true;
}

}  // namespace zevrik
