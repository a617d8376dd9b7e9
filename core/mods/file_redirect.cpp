/*
 * Serves CD sectors for file mods. Reads below the virtual base go to the underlying source; reads
 * from the base upward are zeroed sectors with a head from hw::writeMode2Form1Head and user data
 * taken from the placed files. addModFiles lays the files out back to back from the base and
 * builds, for each, a patch that rewrites its FILEPOS entry in RAM. The extents list is what
 * connects addModFiles to read.
 */
#include "core/mods/file_redirect.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/mods/mods_folder.h"
#include "core/util/byte_order.h"
#include "core/util/file_read.h"
#include "core/util/logger.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "FILEMODS";
constexpr uint64_t kMaxReplacementSize = 0xFFFFFFFFu;  // what the u32 size field holds

}  // namespace

void appendLe32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

bool FileRedirect::read(uint32_t lba, uint8_t* out) {
    // With no extents nothing is virtual, so every LBA goes to the underlying source.
    if (lba < kVirtualLbaBase || extents.empty()) return underlying ? underlying->read(lba, out) : false;

    // A virtual LBA in no extent still succeeds, as a sector with zero user data.
    std::memset(out, 0, hw::kRawSectorSize);
    hw::writeMode2Form1Head(out, lba, true);

    // The last extent starting at or before lba is the only candidate. E.g. with extents at
    // 0x60000 (3 sectors) and 0x60003, lba 0x60004 lands in the second at sector 1.
    auto after = std::upper_bound(extents.begin(), extents.end(), lba,
                                  [](uint32_t value, const RedirectExtent& e) { return value < e.firstLba; });
    if (after == extents.begin()) return true;
    const RedirectExtent& extent = *(after - 1);
    const uint32_t sector = lba - extent.firstLba;
    if (sector >= extent.sectorCount) return true;
    // The file's last sector is padded with zeros; e.g. a 5000-byte file takes 3 sectors, and
    // sector 2 copies 5000 - 4096 = 904 bytes.
    const size_t offset = size_t{sector} * kSectorUserDataSize;
    if (offset < extent.data.size()) {
        const size_t length = std::min<size_t>(kSectorUserDataSize, extent.data.size() - offset);
        std::memcpy(out + kSectorUserDataOffset, extent.data.data() + offset, length);
    }
    return true;
}

std::vector<GameplayPatch> FileRedirect::addModFiles(const std::vector<FileModEntry>& entries,
                                                     const std::string& serial,
                                                     const std::vector<uint8_t>& filepos) {
    // Earlier placements are discarded; with no entries or an unknown serial no extents remain,
    // and read passes everything through.
    extents.clear();
    std::vector<GameplayPatch> patches;
    if (entries.empty()) return patches;

    const std::string key = alnumUpper(serial);
    const FileposTableAddress* table = nullptr;
    for (const FileposTableAddress& row : fileposTableAddresses) {
        if (key == row.serialKey) table = &row;
    }
    if (!table) {
        logWarn(kChannel, "disc " + (serial.empty() ? std::string("(unrecognized)") : serial) +
                              ": FILEPOS table address unknown, " + std::to_string(entries.size()) +
                              " file mod(s) skipped");
        return patches;
    }

    uint32_t next = kVirtualLbaBase;
    for (const FileModEntry& entry : entries) {
        const std::string prefix = "mod " + entry.mod + " F" + std::to_string(entry.index) + ": ";
        // Computed in 64 bits; the 8-byte entry must lie wholly inside FILEPOS.DAT, e.g. index 100
        // needs 808 bytes.
        const int64_t entryOffset = int64_t{entry.index} * kFileposEntrySize;
        if (entry.index < 0 || entryOffset + kFileposEntrySize > static_cast<int64_t>(filepos.size())) {
            logWarn(kChannel, prefix + "no such file on this disc, skipped");
            continue;
        }
        const uint8_t* discEntry = filepos.data() + entryOffset;
        if (readLe32(discEntry + 4) == 0) {
            logWarn(kChannel, prefix + "empty FILEPOS entry on this disc, skipped");
            continue;
        }

        // The content is read only once the file is known to fit, so an
        // oversized file never costs memory.
        RegularFile in;
        const bool opened = in.open(fs::path(entry.path)) == FileReadStatus::Read;
        const uint64_t size = in.size();
        if (!opened || size == 0 || size > kMaxReplacementSize) {
            logWarn(kChannel, prefix + "cannot read " + entry.path + " (or empty), skipped");
            continue;
        }
        // Rounded up to whole sectors, e.g. 2049 bytes need 2; the sum is compared in 64 bits, so
        // it cannot wrap.
        const uint64_t count = (size + kSectorUserDataSize - 1) / kSectorUserDataSize;
        if (next + count > kVirtualLbaEnd) {
            logWarn(kChannel, prefix + "no virtual CD space left, skipped");
            continue;
        }
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (in.readAt(0, data.data(), data.size()) != size) {
            logWarn(kChannel, prefix + "cannot read " + entry.path + " (or empty), skipped");
            continue;
        }

        const uint32_t entryAddress = table->base + static_cast<uint32_t>(entryOffset);
        GameplayPatch patch;
        patch.name = "file F" + std::to_string(entry.index) + " (" + entry.mod + ")";
        // The patch watches the RAM entry's size word for a non-zero value and expects the disc's
        // 8 entry bytes there. It then writes the virtual LBA followed by the size.
        patch.watchAddress = entryAddress + 4;
        patch.watchNonZero = 1;
        patch.expected.push_back({entryAddress, std::vector<uint8_t>(discEntry, discEntry + kFileposEntrySize)});
        patch.writeAddress = entryAddress;
        appendLe32(patch.writeBytes, next);
        appendLe32(patch.writeBytes, static_cast<uint32_t>(size));
        logInfo(kChannel, prefix + std::to_string(size) + " B at virtual LBA " + std::to_string(next));

        patches.push_back(std::move(patch));
        // Each extent is pushed at the current next, keeping them ascending and contiguous for
        // read's binary search; skipped files leave no gap.
        extents.push_back({next, static_cast<uint32_t>(count), std::move(data)});
        next += static_cast<uint32_t>(count);
    }
    return patches;
}

}  // namespace zevrik
