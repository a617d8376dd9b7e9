// The ISO9660 side of the disc image: the index of every file and directory,
// file reads by path and the boot file named by SYSTEM.CNF.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/disc/disc_image.h"
#include "core/disc/known_discs.h"
#include "core/util/byte_order.h"
#include "core/util/hex.h"

namespace zevrik {

namespace {

constexpr uint32_t kVolumeDescriptorLba = 16;
constexpr size_t kVolumeIdOffset = 40;
constexpr size_t kVolumeIdLength = 32;
constexpr size_t kRootRecordOffset = 156;

// Directory record fields.
constexpr size_t kRecordExtent = 2;
constexpr size_t kRecordDataLength = 10;
constexpr size_t kRecordFlags = 25;
constexpr size_t kRecordNameLength = 32;
constexpr size_t kRecordName = 33;
constexpr uint8_t kFlagDirectory = 0x02;

// Directories below this depth are entered in the index but not listed.
constexpr int kMaxListedDepth = 8;
// No directory is entered once the index holds this many keys.
constexpr size_t kDescendKeyLimit = 200000;
// Hard ceiling of the index: a damaged image cannot make it grow further.
constexpr size_t kIndexKeyCeiling = 2 * kDescendKeyLimit;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

bool DiscImage::probeIso() {
    index.clear();
    volumeId.clear();
    std::array<uint8_t, kIsoSectorSize> pvd{};
    if (readUserData(kVolumeDescriptorLba, pvd.data(), dataSize) != dataSize) return false;
    if (std::memcmp(pvd.data() + 1, "CD001", 5) != 0) return false;

    const char* id = reinterpret_cast<const char*>(pvd.data() + kVolumeIdOffset);
    size_t idLength = kVolumeIdLength;
    while (idLength > 0 && (id[idLength - 1] == ' ' || id[idLength - 1] == '\0' || id[idLength - 1] == '\r')) {
        --idLength;
    }
    volumeId.assign(id, idLength);

    // Every directory sector of a sound image lies inside the image and is read
    // once, so the image's sector count bounds the walk however its records point.
    walkedExtents_.clear();
    walkSectorBudget_ = std::max<uint64_t>(1, (file_.size() + sectorSize - 1) / sectorSize);
    indexPathBytes_ = 0;
    const uint8_t* root = pvd.data() + kRootRecordOffset;
    walkDirectory(readLe32(root + kRecordExtent), readLe32(root + kRecordDataLength), "", 0);
    walkedExtents_ = {};

    if (index.empty()) {
        volumeId.clear();
        return false;
    }
    return true;
}

void DiscImage::walkDirectory(uint32_t lba, uint32_t size, const std::string& prefix, int depth) {
    // A directory is listed once, even when several records point at it.
    if (!walkedExtents_.insert(lba).second) return;

    const uint64_t sectors = (uint64_t{size} + kIsoSectorSize - 1) / kIsoSectorSize;
    std::array<uint8_t, kIsoSectorSize> buffer;
    for (uint64_t k = 0; k < sectors; ++k) {
        const uint64_t sector = uint64_t{lba} + k;
        if (walkSectorBudget_ == 0 || sector > UINT32_MAX) return;
        --walkSectorBudget_;
        buffer.fill(0);
        if (readUserData(static_cast<uint32_t>(sector), buffer.data(), kIsoSectorSize) == 0) return;

        size_t pos = 0;
        while (pos < kIsoSectorSize) {
            const uint8_t* record = buffer.data() + pos;
            const size_t length = record[0];
            if (length == 0 || pos + length > kIsoSectorSize) break;
            // A record too short for its fixed fields or its name ends the sector.
            if (length <= kRecordName || kRecordName + record[kRecordNameLength] > length) break;
            pos += length;

            std::string_view name(reinterpret_cast<const char*>(record + kRecordName), record[kRecordNameLength]);
            name = name.substr(0, name.find(';'));
            if (name.empty() || name == std::string_view("\0", 1) || name == std::string_view("\1", 1)) continue;

            DiscFileEntry entry;
            entry.path = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
            entry.lba = readLe32(record + kRecordExtent);
            entry.size = readLe32(record + kRecordDataLength);
            entry.isDirectory = (record[kRecordFlags] & kFlagDirectory) != 0;

            // Each key stores the path twice (key and entry), the upper-case
            // key once more. Past either ceiling the walk ends.
            const std::string upperKey = upper(entry.path);
            const size_t pathBytes = 2 * entry.path.size() * (upperKey != entry.path ? 2 : 1);
            if (index.size() >= kIndexKeyCeiling || pathBytes > kMaxIndexPathBytes - indexPathBytes_) {
                walkSectorBudget_ = 0;
                return;
            }
            indexPathBytes_ += pathBytes;
            if (upperKey != entry.path) index[upperKey] = entry;
            index[entry.path] = entry;

            if (entry.isDirectory && depth < kMaxListedDepth && index.size() < kDescendKeyLimit &&
                entry.lba != lba && entry.size != 0) {
                walkDirectory(entry.lba, entry.size, entry.path, depth + 1);
            }
        }
    }
}

const DiscFileEntry* DiscImage::find(const std::string& filePath) const {
    auto it = index.find(filePath);
    if (it == index.end()) it = index.find(upper(filePath));
    return it == index.end() ? nullptr : &it->second;
}

bool DiscImage::hasFile(const std::string& filePath) const { return find(filePath) != nullptr; }

bool DiscImage::extentInsideImage(uint32_t lba, uint32_t size) const {
    const uint64_t sectors = (uint64_t{size} + kIsoSectorSize - 1) / kIsoSectorSize;
    const uint64_t lastSector = uint64_t{lba} + sectors - 1;
    const uint64_t lastBytes = uint64_t{size} - (sectors - 1) * kIsoSectorSize;
    return lastSector * sectorSize + dataOffset + lastBytes <= file_.size();
}

bool DiscImage::readFile(const std::string& filePath, std::vector<uint8_t>& out) {
    if (!isOpen) return false;
    const DiscFileEntry* entry = find(filePath);
    if (!entry) return false;
    if (entry->size == 0) {
        out.clear();
        return true;
    }
    // The record's size is outside input: no allocation beyond what the image holds.
    if (!extentInsideImage(entry->lba, entry->size)) {
        out.clear();
        return false;
    }
    out.resize(entry->size);
    if (sectorSize == kIsoSectorSize && dataOffset == 0) {
        return readAt(uint64_t{entry->lba} * kIsoSectorSize, out.data(), out.size()) == out.size();
    }
    for (size_t done = 0, k = 0; done < out.size(); ++k) {
        const size_t count = std::min<size_t>(kIsoSectorSize, out.size() - done);
        if (readUserData(entry->lba + static_cast<uint32_t>(k), out.data() + done, count) != count) return false;
        done += count;
    }
    return true;
}

std::string DiscImage::bootExecutablePath() {
    std::vector<uint8_t> cnf;
    if (readFile("SYSTEM.CNF", cnf)) {
        const std::string_view text(reinterpret_cast<const char*>(cnf.data()), cnf.size());
        if (std::optional<std::string> boot = parseSystemCnfBoot(text)) return *boot;
    }
    for (const std::string& name : knownBootNames()) {
        if (hasFile(name)) return name;
    }
    return {};
}

std::optional<std::string> parseSystemCnfBoot(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 4 || line.find("BOOT") == std::string_view::npos) continue;
        size_t separator = line.find('\\');
        if (separator == std::string_view::npos) separator = line.find('/');
        if (separator == std::string_view::npos) continue;
        std::string_view boot = line.substr(separator + 1);
        boot = boot.substr(0, boot.find(';'));
        while (!boot.empty() && (boot.back() == '\r' || boot.back() == ' ' || boot.back() == '\n')) {
            boot.remove_suffix(1);
        }
        return std::string(boot);
    }
    return std::nullopt;
}

uint32_t parseSystemCnfStack(std::string_view text) {
    if (text.size() <= 4) return kDefaultStackPointer;
    const size_t key = text.find("STACK");
    if (key == std::string_view::npos) return kDefaultStackPointer;
    const size_t equals = text.find('=', key);
    if (equals == std::string_view::npos) return kDefaultStackPointer;

    // Read as strtoul with base 16 and a 64-bit result does: blanks, a sign,
    // an optional "0x", digits; all ones past 64 bits; a minus negates. The
    // stack pointer is the low 32 bits.
    size_t pos = equals + 1;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        hexDigitValue(text[pos + 2]) >= 0) {
        pos += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    size_t digits = 0;
    for (; pos < text.size() && hexDigitValue(text[pos]) >= 0; ++pos, ++digits) {
        if (value > (UINT64_MAX >> 4)) overflow = true;
        value = value * 16 + static_cast<uint64_t>(hexDigitValue(text[pos]));
    }
    if (digits == 0) return kDefaultStackPointer;
    if (overflow) value = UINT64_MAX;
    else if (negative) value = 0 - value;
    const auto stack = static_cast<uint32_t>(value);
    return stack == 0 ? kDefaultStackPointer : stack;
}

}  // namespace zevrik
