/*
 * Opens the user's image, works out its kind and serves sectors from it. openImage swaps a cue
 * sheet for its data file, opens that, then tries each probe layout until probeIso finds an
 * ISO9660 volume; that layout's sectorSize and dataOffset are what readUserData and readRawSector
 * later use to turn an LBA into a byte offset. Because openImage calls close first, a failed open
 * leaves nothing of the previous image behind.
 */
#include "core/disc/disc_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/util/utf8_path.h"

namespace zevrik {

namespace {

constexpr uint32_t kRawSize = static_cast<uint32_t>(hw::kRawSectorSize);
// Byte positions inside a raw sector.
constexpr size_t kHeaderOffset = hw::kSectorHeaderOffset;
constexpr size_t kMode1DataOffset = 16;
constexpr size_t kMode2DataOffset = 24;
// Byte 2072: the 280 bytes from here to the end of a raw sector follow a Mode 2 Form 1 sector's
// user data.
constexpr size_t kMode2EdcOffset = kMode2DataOffset + kIsoSectorSize;

// Sector k's user data starts at byte k * sectorSize + dataOffset of the image file.
struct Layout {
    uint32_t sectorSize;
    uint32_t dataOffset;
};
// Tried in this order: ISO image, raw Mode 2 Form 1, raw Mode 1.
constexpr std::array<Layout, 3> kProbeLayouts{{{kIsoSectorSize, 0},
                                               {kRawSize, kMode2DataOffset},
                                               {kRawSize, kMode1DataOffset}}};

// Gives "" when the path has no dot, so such a path matches no extension below.
std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

}  // namespace

DiscImage::~DiscImage() { close(); }

void DiscImage::close() {
    file_.close();
    isOpen = false;
    kind = DiscKind::None;
    volumeId.clear();
    sectorSize = kIsoSectorSize;
    dataOffset = 0;
    dataSize = kIsoSectorSize;
    index.clear();
}

bool DiscImage::openImage(const std::string& imagePath, std::string* error) {
    close();
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const std::string ext = lowerExtension(imagePath);
    std::string file = imagePath;
    bool sheetWithoutData = false;
    // When the sheet names no usable file, the sheet itself is opened and probed; sheetWithoutData
    // only picks the final error message.
    if (ext == ".cue") {
        std::string data = resolveCueDataFile(imagePath);
        sheetWithoutData = data.empty();
        if (!sheetWithoutData) file = std::move(data);
    }

    std::string reason;
    if (file_.open(pathFromUtf8(file), &reason) != FileReadStatus::Read) {
        return fail("cannot open " + file + ": " + reason);
    }
    path = file;
    isOpen = true;

    // A ".elf" name is trusted as an executable without any probing.
    if (ext == ".elf") {
        kind = DiscKind::Executable;
        return true;
    }

    // Each failed probe leaves the index and volume id empty before the next layout is tried; only
    // the first layout counts as an ISO image.
    for (size_t i = 0; i < kProbeLayouts.size(); ++i) {
        sectorSize = kProbeLayouts[i].sectorSize;
        dataOffset = kProbeLayouts[i].dataOffset;
        dataSize = kIsoSectorSize;
        if (probeIso()) {
            kind = i == 0 ? DiscKind::Iso : DiscKind::RawBin;
            return true;
        }
    }

    // With no volume found in any layout, the first four bytes alone decide whether the file is an
    // executable.
    uint8_t magic[4] = {};
    if (readAt(0, magic, 4) == 4 &&
        (std::memcmp(magic, "\x7F" "ELF", 4) == 0 || std::memcmp(magic, "PS-X", 4) == 0)) {
        kind = DiscKind::Executable;
        return true;
    }
    if (sheetWithoutData) return fail(file + ": the cue sheet names no data file in its own folder");
    if (file_.size() == 0) return fail(file + ": the file is empty");
    return fail(file + ": not a disc image (no ISO9660 volume in 2048- or 2352-byte sectors) nor an executable");
}

size_t DiscImage::readAt(uint64_t offset, uint8_t* dst, size_t count) {
    if (count == 0 || offset >= file_.size()) return 0;
    return file_.readAt(offset, dst, count);
}

size_t DiscImage::readUserData(uint32_t lba, uint8_t* dst, size_t count) {
    // For a raw Mode 2 image, LBA 16 gives 16 * 2352 + 24 = 37656.
    const uint64_t offset = uint64_t{lba} * sectorSize + dataOffset;
    return readAt(offset, dst, std::min<size_t>(count, dataSize));
}

bool DiscImage::readRawSector(uint32_t lba, uint8_t* out) {
    if (!isOpen) return false;
    if (sectorSize == kRawSize) {
        if (readAt(uint64_t{lba} * kRawSize, out, kRawSize) != kRawSize) return false;
        // Byte 3 of the header is the sector's mode.
        if (out[kHeaderOffset + 3] == 1) {
            // The drive takes user data from byte 24, where a Mode 2 sector
            // keeps it: serve a Mode 1 sector as Mode 2 Form 1 with the same
            // address and data.
            std::memmove(out + kMode2DataOffset, out + kMode1DataOffset, kIsoSectorSize);
            hw::writeMode2Form1Head(out, lba, false);
            std::memset(out + kMode2EdcOffset, 0, kRawSize - kMode2EdcOffset);
        }
        return true;
    }
    // An image of 2048-byte sectors has no header, so a zeroed sector is built with its head and
    // the data placed at byte 24.
    std::memset(out, 0, kRawSize);
    hw::writeMode2Form1Head(out, lba, true);
    return readAt(uint64_t{lba} * kIsoSectorSize, out + kMode2DataOffset, kIsoSectorSize) ==
           kIsoSectorSize;
}

}  // namespace zevrik
